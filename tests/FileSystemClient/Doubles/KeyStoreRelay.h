#pragma once
// What a file system actor registers while it starts and removes while it stops, recorded in front of the
// real metadata store:
//
//   KeyStoreRelay        an actor put in the metadata store's place ("GlobalKeystore" of the actor's
//                        context). The registration faces are answered by the recorders; the stored
//                        procedure registrations are recorded and then handed on; every other message goes
//                        on to the real store unchanged (it answers its sender itself).
//   RecordingObservers   MetaStoreObservable, MetaStoreEvictionControl, ConflictResolvable and
//                        MetaStoreDropCacheNotifier: "keystore <operation> [<id>]"; registration ids are fixed
//                        (remote-update observer 11, conflict strategy 13, eviction `evictionId`, 0 meaning
//                        that the store has no evicting stage)
//   RecordingHeartbeat   Heartbeat of the "ServerSession" actor: "session <operation> <observer's name>"
//
// The procedure, cache and stale-metadata faces are RecordingKeyStore's. Every line goes to one EventLog.

#include <memory>
#include <string>

#include "Actors/CallableActor.h"
#include "FileSystemClient/Doubles/SnapshotDoubles.h"
#include "MetaStore/Common/SharedInterfaces.h"
#include "MetaStore/MetaStore/MetaStoreActorInterfaces.h"
#include "MetaStore/MetaStore/MetaStoreInterfaces.h"
#include "MetaStore/MetaStore/MetaStoreObservable.h"
#include "Session/Heartbeat.h"
#include "TestSupport/ServingActor.h"

namespace ClientTest
{
class RecordingObservers : public MetaStoreObservable,
                           public MetaStoreEvictionControl,
                           public ConflictResolvable,
                           public MetaStoreDropCacheNotifier
{
public:
    explicit RecordingObservers(EventLog* log) : m_log(log) {}

    uint32_t evictionId = 12;

    // MetaStoreObservable
    uint32_t RegisterObserver(const MetaStoreNotificationFilter&, const std::shared_ptr<ActorRefBase>&,
                              Scope scope) override
    {
        m_log->Add("keystore RegisterObserver scope " + std::to_string(static_cast<uint32_t>(scope)));
        return 11;
    }
    void DeregisterObserver(uint32_t id) override { m_log->Add("keystore DeregisterObserver " + std::to_string(id)); }

    // MetaStoreEvictionControl
    void SyncStatusChanged(bool) override { m_log->Add("keystore SyncStatusChanged"); }
    void EvictMetadata() override { m_log->Add("keystore EvictMetadata"); }
    uint32_t RegisterEvictionObserver(const std::function<bool(const TupleRange&)>&,
                                      std::shared_ptr<ActorRefBase>) override
    {
        m_log->Add("keystore RegisterEvictionObserver");
        return evictionId;
    }
    void DeregisterEvictionObserver(uint32_t id) override
    {
        m_log->Add("keystore DeregisterEvictionObserver " + std::to_string(id));
    }

    // ConflictResolvable
    uint32_t RegisterResolutionStrategy(const ConflictKeyFilter&, std::shared_ptr<ActorRefBase>) override
    {
        m_log->Add("keystore RegisterResolutionStrategy");
        return 13;
    }
    void DeregisterResolutionStrategy(uint32_t id) override
    {
        m_log->Add("keystore DeregisterResolutionStrategy " + std::to_string(id));
    }

    // MetaStoreDropCacheNotifier
    void RegisterDropCacheObserver(std::shared_ptr<ActorRefBase>) override
    {
        m_log->Add("keystore RegisterDropCacheObserver");
    }
    void DeregisterDropCacheObserver() override { m_log->Add("keystore DeregisterDropCacheObserver"); }

private:
    EventLog* m_log;
};

class RecordingHeartbeat : public Heartbeat
{
public:
    explicit RecordingHeartbeat(EventLog* log) : m_log(log) {}
    void StopHeartbeat() override { m_log->Add("session StopHeartbeat"); }
    void RegisterObserver(std::shared_ptr<ActorRefBase> observer) override
    {
        m_log->Add("session RegisterObserver " + observer->GetName());
    }
    void DeregisterObserver(std::shared_ptr<ActorRefBase> observer) override
    {
        m_log->Add("session DeregisterObserver " + observer->GetName());
    }

private:
    EventLog* m_log;
};

class KeyStoreRelay : public CallServingActor
{
public:
    // The recorders and the real store must outlive the relay.
    KeyStoreRelay(std::shared_ptr<ActorRefBase> real, RecordingKeyStore* keyStore, RecordingObservers* observers)
        : m_real(std::move(real)), m_keyStore(keyStore), m_observers(observers)
    {
    }

    void OnReceive(std::unique_ptr<Message> message) override
    {
        auto* query = dynamic_cast<QueryBase*>(message.get());
        auto* call = query ? dynamic_cast<MethodCallBase*>(query->PeekQuestion()) : nullptr;
        if (call)
        {
            if (call->GetInterface() == typeid(MetaStoreProcControl))
                // Recorded, then registered with the real store too: the namespace layer runs them there.
                // The registrations take their arguments by reference, so the call can run twice.
                (void)static_cast<MethodCall<MetaStoreProcControl>*>(call)->CallMethod(m_keyStore);
            else if (ServeCall<MetaStoreCacheControl>(query, call, m_keyStore) ||
                     ServeCall<StaleMetadata>(query, call, m_keyStore) ||
                     ServeCall<MetaStoreObservable>(query, call, m_observers) ||
                     ServeCall<MetaStoreEvictionControl>(query, call, m_observers) ||
                     ServeCall<ConflictResolvable>(query, call, m_observers) ||
                     ServeCall<MetaStoreDropCacheNotifier>(query, call, m_observers))
                return;
        }
        m_real->Tell(std::move(message));
    }

private:
    std::shared_ptr<ActorRefBase> m_real;
    RecordingKeyStore* m_keyStore;
    RecordingObservers* m_observers;
};
} // namespace ClientTest
