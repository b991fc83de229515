#pragma once
// Peers and stage doubles for the tests of the client metadata store actor:
//
//   Journal            a thread-safe list of event texts that a test thread can wait on (condition
//                      variable, no sleeps)
//   ActorCache         FakeCache that also serves eviction control, the cache's timer face and settings;
//                      it journals "offline <b>", "synced <b>", "evict", "drop", "config <names>", and its
//                      Open can be made to throw
//   ActorSync          FakeSynchronizer that also takes the adapter and the stale-metadata listener and
//                      serves the synchronizer control; it journals "synchronize" and "cancel"
//   ActorTestBuilder   the client stack with these two (no snapshot stage)
//   RemoteKeystore     the hub's store service: journals "fetch <priority> <range>", "apply <priority>",
//                      "proc <priority> <name>"; with `hold` set it keeps fetches waiting until Release
//   ServerSession      the heartbeat service: journals "register" / "deregister" and answers a new
//                      observer with the state it was given
//   TestClientActor    the client actor that also runs test code on its own coroutine (DriverBase)

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "ActorDriver.h"
#include "Actors/CallableActor.h"
#include "Actors/ConditionVariable.h"
#include "ClientStack.h"
#include "MetaStore/MetaStore/ClientMetaStoreActor.h"
#include "Session/Heartbeat.h"

namespace MetaStoreTest
{
class Journal
{
public:
    void Add(std::string event)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
        m_changed.notify_all();
    }
    std::vector<std::string> Events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    size_t Count(const std::string& prefix) const
    {
        std::lock_guard lock(m_mutex);
        size_t n = 0;
        for (const auto& event : m_events)
            n += event.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    // Waits until `n` events start with `prefix`; false only when that never happens (a broken test).
    bool WaitFor(const std::string& prefix, size_t n = 1) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60),
                                  [&]
                                  {
                                      size_t count = 0;
                                      for (const auto& event : m_events)
                                          count += event.rfind(prefix, 0) == 0 ? 1 : 0;
                                      return count >= n;
                                  });
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

class ActorCache : public FakeCache,
                   public StageEvictionControl,
                   public MetaStoreCacheInternal,
                   public StageConfigObserver
{
public:
    ActorCache(const Logger* parent, Journal* journal) : FakeCache(parent), m_journal(journal) {}

    void Open() override
    {
        if (failOpen)
            throw std::runtime_error("disk gone");
        FakeCache::Open();
    }
    void Close() override
    {
        FakeCache::Close();
        if (failClose)
            throw std::runtime_error("close failed");
    }
    void SetOfflineMode(bool offline) override { m_journal->Add("offline " + std::to_string(offline)); }
    void DropCache() override
    {
        if (failDrop)
            throw std::runtime_error("drop failed");
        m_journal->Add("drop");
    }
    void SyncStatusChanged(bool synced) override { m_journal->Add("synced " + std::to_string(synced)); }
    void EvictMetadata() override { m_journal->Add("evict"); }
    uint32_t RegisterEvictionObserver(const RangeFilter&, const RangeCallback&) override { return 1; }
    void DeregisterEvictionObserver(uint32_t) override {}
    void EvictStaleMetadata() override {}
    void AwaitOutstandingFetches() override {}
    void FlushAccessTimeCacheAndReschedule() override { m_journal->Add("access-time"); }
    void OnConfigChanged(const Config::SettingList& settings) override
    {
        std::string names = "config";
        for (const auto& setting : settings)
            names += " " + setting.GetFullName();
        m_journal->Add(names);
    }

    bool failOpen = false;
    bool failDrop = false;
    bool failClose = false;

private:
    Journal* m_journal;
};

class ActorSync : public FakeSynchronizer,
                  public SyncStoreClient,
                  public StaleMetaListenerClient,
                  public ClientSynchronizerControl,
                  public StageCacheControl
{
public:
    ActorSync(const Logger* parent, Journal* journal) : FakeSynchronizer(parent), m_journal(journal) {}

    void Create() override
    {
        FakeSynchronizer::Create();
        m_cacheBelow = FindBelow<StageCacheControl>();
    }
    void SetSyncStoreAdapter(AwaitableSyncStoreAdapter* value) override { adapter = value; }
    void SetExternalMetaListener(MetaStoreStaleNotifications* value) override { listener = value; }
    void Synchronize() override
    {
        m_journal->Add("synchronize");
        if (onSync)
            onSync();
    }
    void CancelSync() override { m_journal->Add("cancel"); }
    SynchronizerControl::SyncStatus GetCurrentSyncStatus() const override { return {0, 42}; }

    void SetOfflineMode(bool offline) override { m_cacheBelow->SetOfflineMode(offline); }
    void SetEvictionEnabled(bool enabled) override { m_cacheBelow->SetEvictionEnabled(enabled); }
    void DropCache() override { m_cacheBelow->DropCache(); }
    uint64_t GetPinnedRangesCount() const override { return m_cacheBelow->GetPinnedRangesCount(); }
    void RefreshRange(const BoxedRange& range) override { m_cacheBelow->RefreshRange(range); }

    AwaitableSyncStoreAdapter* adapter = nullptr;
    MetaStoreStaleNotifications* listener = nullptr;
    std::function<void()> onSync;

private:
    Journal* m_journal;
    StageCacheControl* m_cacheBelow = nullptr;
};

// The client stack with a synchronizer double of type `Sync` that records into the journal, and no
// snapshot stage; the cache stage is the derived builder's choice.
template <class Sync> class JournalSyncBuilder : public ClientMetaStoreBuilder
{
public:
    JournalSyncBuilder(const ClientMetaStoreParams& params, Journal* journal)
        : ClientMetaStoreBuilder(params), m_journal(journal)
    {
    }

    std::shared_ptr<MetaStoreStage> BuildSynchronizer(NodeId, SyncStore*, std::shared_ptr<Settings>,
                                                      std::vector<BoxedRange>, const SynchronizerRequestFilter&,
                                                      bool) override
    {
        sync = std::make_shared<Sync>(GetLogger(), m_journal);
        return sync;
    }
    std::shared_ptr<MetaStoreStage> BuildSnapshot(TupleKeyStore*, MetaStoreCacheControl*,
                                                  const MetaStoreSnapshot::Params&, bool) override
    {
        return nullptr;
    }

    std::shared_ptr<Sync> sync;

protected:
    Journal* m_journal;
};

class ActorTestBuilder : public JournalSyncBuilder<ActorSync>
{
public:
    using JournalSyncBuilder::JournalSyncBuilder;

    std::shared_ptr<MetaStoreStage> BuildCache(SyncStore*, std::shared_ptr<Settings>, std::vector<BoxedRange>) override
    {
        cache = std::make_shared<ActorCache>(GetLogger(), m_journal);
        return cache;
    }

    std::shared_ptr<ActorCache> cache;
};

class RemoteControl
{
public:
    virtual ~RemoteControl() = default;
    // Lets the oldest `count` held fetches answer.
    virtual void Release(int count) = 0;
};

class RemoteKeystore : public CallableActor<SyncStore, RemoteControl>
{
public:
    explicit RemoteKeystore(Journal* journal, bool hold = false) : m_journal(journal), m_hold(hold) {}

    FetchResult FetchData(const FetchQuery& query) override
    {
        m_journal->Add("fetch " + std::to_string(static_cast<int>(GetCurrentPriority())) + " " +
                       query.range.ToString());
        if (m_hold)
        {
            ++m_waiting;
            while (m_releases == 0)
                m_released.Await();
            --m_releases;
            --m_waiting;
        }
        FetchResult result;
        result.time.traceId = query.traceId;
        return result;
    }
    ApplyDataResult ApplyData(StageKeyRangeData*, const StageStoreTime& time) override
    {
        m_journal->Add("apply " + std::to_string(static_cast<int>(GetCurrentPriority())));
        return ApplyDataResult{time, false};
    }
    StageProcResult InvokeStageProc(const ProcParams& params) override
    {
        m_journal->Add("proc " + std::to_string(static_cast<int>(GetCurrentPriority())) + " " + params.name);
        StageProcResult result;
        result.result = Tuple::Make(params.name);
        return result;
    }
    void Release(int count) override
    {
        m_releases += count;
        m_released.NotifyAll();
    }

private:
    Journal* m_journal;
    bool m_hold;
    int m_waiting = 0;
    int m_releases = 0;
    ConditionVariable m_released;
};

class ServerSession : public CallableActor<Heartbeat>
{
public:
    ServerSession(Journal* journal, bool alive) : m_journal(journal), m_alive(alive) {}

    void StopHeartbeat() override {}
    void RegisterObserver(std::shared_ptr<ActorRefBase> observer) override
    {
        m_journal->Add("register");
        Async(GetCurrentPriority(), observer, &HeartbeatObserver::HeartbeatChanged, m_alive);
    }
    void DeregisterObserver(std::shared_ptr<ActorRefBase>) override { m_journal->Add("deregister"); }

private:
    Journal* m_journal;
    bool m_alive;
};

class TestClientActor : public CallableActor<ClientMetaStoreActor, DriverBase>
{
public:
    using CallableActor::CallableActor;
    void Run(std::function<void()> work) override { work(); }
};

class DropObserver : public CallableActor<MetaStoreDropCacheObserver>
{
public:
    DropObserver(Journal* journal, std::string name) : m_journal(journal), m_name(std::move(name)) {}
    void OnMetaStoreDropCache() override { m_journal->Add("dropped " + m_name); }

private:
    Journal* m_journal;
    std::string m_name;
};
} // namespace MetaStoreTest
