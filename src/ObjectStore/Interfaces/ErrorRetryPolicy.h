#pragma once
// ObjectStore::ErrorRetryPolicy: which object store failures a retry may cure.
//
//   RetryAllErrors             every ObjectStoreException is retriable
//   RetryOnlyRetriableErrors   an exception is retriable when its own flag says so
//
// Neither looks at the class or the text of the exception. Policies are immutable and shared between
// actors through a shared pointer; ObjectStoreHelper::GetRetryPolicyForProvider chooses one per provider.

#include "ObjectStore/Interfaces/ObjectStore.h"
#include "ObjectStore/ObjectStoreExceptions.h"

class ObjectStore::ErrorRetryPolicy
{
public:
    virtual ~ErrorRetryPolicy() = default;
    virtual bool IsRetriable(const ObjectStoreException& e) const = 0;
};

class ObjectStore::RetryAllErrors : public ObjectStore::ErrorRetryPolicy
{
public:
    bool IsRetriable(const ObjectStoreException&) const override { return true; }
};

class ObjectStore::RetryOnlyRetriableErrors : public ObjectStore::ErrorRetryPolicy
{
public:
    bool IsRetriable(const ObjectStoreException& e) const override { return e.IsRetriable(); }
};
