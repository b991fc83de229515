#pragma once
// The holder of a store that can be thrown away and made again empty. A factory makes the store (with
// ResourcePolicy::Reuse at construction, ResourcePolicy::Recreate at Reset); the holder wraps it in a
// TerminatingKeyStore that carries the termination policy set last.
//
// Reset releases the current store before it makes the new one, so the old database is closed when
// nothing else holds it. No locking: one owner uses the holder.

#include <functional>
#include <memory>

#include "KeyStore/Common/PersistentKeyStore.h"

class TerminatingKeyStore;
class TerminationPolicy;

class ResettableKeyStore
{
public:
    using Factory = std::function<std::shared_ptr<KeyStore>(PersistentKeyStore::ResourcePolicy)>;

    explicit ResettableKeyStore(Factory factory);
    virtual ~ResettableKeyStore();

    ResettableKeyStore(const ResettableKeyStore&) = delete;
    ResettableKeyStore& operator=(const ResettableKeyStore&) = delete;

    void Reset();
    void SetTerminationPolicy(TerminationPolicy* policy);
    const std::shared_ptr<TerminatingKeyStore>& GetBaseStore() const { return m_store; }

protected:
    // Called after a reset, with the new store in place.
    virtual void OnReset() {}

private:
    Factory m_factory;
    TerminationPolicy* m_terminationPolicy = nullptr;
    std::shared_ptr<TerminatingKeyStore> m_store;
};
