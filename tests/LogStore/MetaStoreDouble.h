#pragma once
// The metadata store as far as the log store needs it: a tuple store (its IO statistics), the remote
// update registrations and the resolution strategy registrations, which it records (filter, observer,
// scope; deregistered ids) for the test thread.
// Header-only.

#include <mutex>
#include <vector>

#include "Actors/CallableActor.h"
#include "KeyStore/MemKeyStore/TupleMemKeyStore.h"
#include "MetaStore/Common/SharedInterfaces.h"
#include "MetaStore/MetaStore/MetaStoreObservable.h"

class MetaStoreDouble : public CallableActor<TupleKeyStore, MetaStoreObservable, ConflictResolvable>
{
public:
    struct Registration
    {
        MetaStoreNotificationFilter filter;
        std::shared_ptr<ActorRefBase> observer;
        Scope scope;
        uint32_t id;
    };

    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override { return m_store.CreateWriteBatch(); }
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override { m_store.Commit(std::move(batch)); }
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override
    {
        return m_store.GetIterator(query);
    }
    void Flush() override {}

    uint32_t RegisterObserver(const MetaStoreNotificationFilter& filter, const std::shared_ptr<ActorRefBase>& observer,
                              Scope scope) override
    {
        std::lock_guard lock(m_mutex);
        m_registrations.push_back(Registration{filter, observer, scope, ++m_lastId});
        return m_lastId;
    }
    void DeregisterObserver(uint32_t id) override
    {
        std::lock_guard lock(m_mutex);
        m_deregistered.push_back(id);
        Forget(m_registrations, id);
    }

    uint32_t RegisterResolutionStrategy(const ConflictKeyFilter& filter, std::shared_ptr<ActorRefBase> actor) override
    {
        std::lock_guard lock(m_mutex);
        m_strategies.push_back(Registration{filter, actor, AllKeys, ++m_lastId});
        return m_lastId;
    }
    void DeregisterResolutionStrategy(uint32_t id) override
    {
        std::lock_guard lock(m_mutex);
        m_deregisteredStrategies.push_back(id);
        Forget(m_strategies, id);
    }

    std::vector<Registration> Strategies() const
    {
        std::lock_guard lock(m_mutex);
        return m_strategies;
    }
    std::vector<uint32_t> DeregisteredStrategies() const
    {
        std::lock_guard lock(m_mutex);
        return m_deregisteredStrategies;
    }
    std::vector<Registration> Registrations() const
    {
        std::lock_guard lock(m_mutex);
        return m_registrations;
    }
    std::vector<uint32_t> Deregistered() const
    {
        std::lock_guard lock(m_mutex);
        return m_deregistered;
    }

private:
    // Like the real store, a deregistration lets go of the observer: its reference would otherwise keep
    // the observer (which holds a reference to this store) alive for good. The record stays for the test.
    static void Forget(std::vector<Registration>& registrations, uint32_t id)
    {
        for (Registration& registration : registrations)
            if (registration.id == id)
                registration.observer.reset();
    }

    TupleMemKeyStore m_store;
    mutable std::mutex m_mutex;
    std::vector<Registration> m_registrations;
    std::vector<uint32_t> m_deregistered;
    std::vector<Registration> m_strategies;
    std::vector<uint32_t> m_deregisteredStrategies;
    uint32_t m_lastId = 40;
};
