#pragma once
// One invalidation request of the disk data cache, as the invalidation processor drives it: started once,
// it settles one pending invalidation and ends done or failed (a cancelled request fails with "Operation
// cancelled"). Its frontend future, returned by AsyncExecute, completes when it ends; Subscribe gives
// further futures of the same outcome, complete at once after the end. Data cache actor only.

#include <memory>

#include "Actors/FutureMessage.h"
#include "BlockStore/Cache/PersistedInvalidation.h"

namespace BlockStore
{

class InvalidationRequestBase
{
public:
    virtual ~InvalidationRequestBase() = default;
    virtual std::shared_ptr<FutureMessage> AsyncExecute() = 0;
    virtual bool IsMatchingFrontend(const std::shared_ptr<FutureMessage>& future) const = 0;
    virtual std::shared_ptr<FutureMessage> Subscribe() = 0;
    virtual void Cancel() = 0;
    virtual const PersistedInvalidation& GetPendingInvalidation() const = 0;
};

class InvalidationRequestFactoryBase
{
public:
    virtual ~InvalidationRequestFactoryBase() = default;
    virtual std::shared_ptr<InvalidationRequestBase> CreateRequest(const PersistedInvalidation& invalidation) = 0;
};

} // namespace BlockStore
