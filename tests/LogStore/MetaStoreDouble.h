#pragma once
// The metadata store as far as the log store needs it: a tuple store (its IO statistics), the remote
// update registrations and the resolution strategy registrations, which it records (filter, observer,
// scope; deregistered ids) for the test thread. Commits can be held: after HoldCommits(n) the next n
// commits wait until ReleaseCommits (an actor call), and the test thread can wait until one is held.
// Header-only.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "Actors/CallableActor.h"
#include "Actors/NotificationEvent.h"
#include "KeyStore/MemKeyStore/TupleMemKeyStore.h"
#include "MetaStore/Common/SharedInterfaces.h"
#include "MetaStore/MetaStore/MetaStoreObservable.h"

class MetaStoreDoubleControl
{
public:
    virtual ~MetaStoreDoubleControl() = default;
    // Lets every held commit go on; later commits are not held.
    virtual void ReleaseCommits() = 0;
};

class MetaStoreDouble
    : public CallableActor<TupleKeyStore, MetaStoreObservable, ConflictResolvable, MetaStoreDoubleControl>
{
public:
    struct Registration
    {
        MetaStoreNotificationFilter filter;
        std::shared_ptr<ActorRefBase> observer;
        Scope scope;
        uint32_t id;
    };

    // Like the real store, a stopped one tells nobody and lets go of every observer and strategy.
    void OnStop() override
    {
        {
            std::lock_guard lock(m_mutex);
            for (auto* registrations : {&m_registrations, &m_strategies})
                for (Registration& registration : *registrations)
                    registration.observer.reset();
        }
        CallableActor::OnStop();
    }

    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override { return m_store.CreateWriteBatch(); }
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override
    {
        bool hold = false;
        {
            std::lock_guard lock(m_mutex);
            hold = m_commitsToHold != 0;
            m_commitsToHold -= hold;
            m_heldCommits += hold;
        }
        if (hold)
        {
            m_held.notify_all();
            m_commitGate.Await();
        }
        m_store.Commit(std::move(batch));
    }
    void ReleaseCommits() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_commitsToHold = 0;
        }
        m_commitGate.Signal();
    }
    // Test-thread side.
    void HoldCommits(size_t count)
    {
        std::lock_guard lock(m_mutex);
        m_commitsToHold = count;
    }
    // True once a commit is held (false after 30 s, so a broken test fails instead of hanging).
    bool WaitCommitHeld()
    {
        std::unique_lock lock(m_mutex);
        return m_held.wait_for(lock, std::chrono::seconds(30), [this] { return m_heldCommits != 0; });
    }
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
    std::condition_variable m_held;
    size_t m_commitsToHold = 0;
    size_t m_heldCommits = 0;
    NotificationEvent m_commitGate{this, false};
    std::vector<Registration> m_registrations;
    std::vector<uint32_t> m_deregistered;
    std::vector<Registration> m_strategies;
    std::vector<uint32_t> m_deregisteredStrategies;
    uint32_t m_lastId = 40;
};
