#pragma once
// A client metadata store over a real key store, built with BuildClientMetaStoreStack and a builder whose
// cache and synchronizer are test doubles (the snapshot stage is left out):
//
//   PartialValues  Version(client)  FakeSynchronizer  FakeCache  Procedure  View  Index  Hash  Adapter
//
// FakeSynchronizer serves the synchronisation face: ApplyData commits fetched data as RemoteData through
// the top updater (so the version stage's remote rules run), ApplyRemote does the same for any update set
// a test builds, FetchData reads the stages below it, R (GetOurTimeRemote) is settable, and the collection
// filters registered with it can be run. FakeCache records PutRange and DeleteRange as internal entries of
// the CacheRange partition (key: the range's begin, value: its end) and counts its controls.

#include <memory>
#include <string>
#include <vector>

#include "KeyStore/Common/KeyStore.h"
#include "MetaStore/Common/MetaStoreStage.h"
#include "MetaStore/Common/SharedInterfaces.h"
#include "MetaStore/Common/StageInterfaces.h"
#include "MetaStore/Common/SyncStore.h"
#include "MetaStore/MetaStore/MetaStore.h"
#include "MetaStore/MetaStore/MetaStoreBuilder.h"
#include "MetaStore/MetaStore/MetaStoreVersion.h"
#include "MetaStore/MetaStoreHash/MetaStoreHash.h"

namespace MetaStoreTest
{
class FakeSynchronizer : public MetaStoreStage,
                         public StageAccessor,
                         public MetaStoreUpdater,
                         public SyncStore,
                         public MetaStoreSynchronizerTime,
                         public StageGCControl,
                         public MetaStoreNotifierClient
{
public:
    explicit FakeSynchronizer(const Logger* parent) : MetaStoreStage(parent, "ClientSynchronizer", false) {}

    void Create() override;

    std::unique_ptr<StageIterator> GetIterator(const StageQuery& query) override;
    std::unique_ptr<StageReverseIterator> GetReverseIterator(const StageQuery& query) override;
    void PrepareUpdates(const MetaStoreUpdatesList& updates) override { m_updaterBelow->PrepareUpdates(updates); }
    void CommitUpdates(const MetaStoreUpdatesList& updates) override { m_updaterBelow->CommitUpdates(updates); }
    void Flush() override { m_updaterBelow->Flush(); }

    FetchResult FetchData(const FetchQuery& query) override;
    ApplyDataResult ApplyData(StageKeyRangeData* data, const StageStoreTime& time) override;
    StageProcResult InvokeStageProc(const ProcParams& params) override;

    Version GetOurTimeRemote() const override { return remote; }
    Version GetHubTimeLocal() const override { return Version::Zero; }

    void RegisterGCFilter(const StageGCFilter& filter) override { m_filters.push_back(filter); }
    bool ExecuteAndScheduleGC(uint64_t maxKeys) override;
    MetaStoreGCPerf GetGCPerformance() const override { return m_gc; }

    void SetNotifier(MetaStoreNotifierBase* notifier) override { this->notifier = notifier; }

    // Commits `updates` from the top of the stack, as the synchronizer commits what it pulls.
    void ApplyRemote(MetaStoreUpdates&& updates);

    Version remote;
    MetaStoreNotifierBase* notifier = nullptr;

private:
    StageAccessor* m_accessorBelow = nullptr;
    MetaStoreUpdater* m_updaterBelow = nullptr;
    std::vector<StageGCFilter> m_filters;
    MetaStoreGCPerf m_gc;
};

class FakeCache : public MetaStoreStage,
                  public StageAccessor,
                  public MetaStoreUpdater,
                  public MetaStoreRangeUpdater,
                  public StageCacheControl
{
public:
    explicit FakeCache(const Logger* parent) : MetaStoreStage(parent, "Cache", false) {}

    void Create() override;
    std::unique_ptr<StageIterator> GetIterator(const StageQuery& query) override
    {
        return m_accessorBelow->GetIterator(query);
    }
    std::unique_ptr<StageReverseIterator> GetReverseIterator(const StageQuery& query) override
    {
        return m_accessorBelow->GetReverseIterator(query);
    }
    void PrepareUpdates(const MetaStoreUpdatesList& updates) override { m_updaterBelow->PrepareUpdates(updates); }
    void CommitUpdates(const MetaStoreUpdatesList& updates) override { m_updaterBelow->CommitUpdates(updates); }
    void Flush() override { m_updaterBelow->Flush(); }

    void UpdateRanges(const RangeUpdates& ranges, MetaStoreUpdates* updates) override;
    void PinRange(const RangeUpdate& range, MetaStoreUpdates* updates, MetaStorePinType type) override;
    void UnpinRange(const RangeUpdate& range, MetaStoreUpdates* updates) override;

    void SetOfflineMode(bool) override { ++controls; }
    void SetEvictionEnabled(bool) override { ++controls; }
    void DropCache() override { ++controls; }
    uint64_t GetPinnedRangesCount() const override { return pins; }
    void RefreshRange(const BoxedRange&) override { ++controls; }

    int controls = 0;
    uint64_t pins = 0;

private:
    StageAccessor* m_accessorBelow = nullptr;
    MetaStoreUpdater* m_updaterBelow = nullptr;
};

class TestBuilder : public ClientMetaStoreBuilder
{
public:
    explicit TestBuilder(const ClientMetaStoreParams& params) : ClientMetaStoreBuilder(params) {}

    std::shared_ptr<MetaStoreStage> BuildCache(SyncStore*, std::shared_ptr<Settings>, std::vector<BoxedRange>) override
    {
        cache = std::make_shared<FakeCache>(GetLogger());
        return cache;
    }
    std::shared_ptr<MetaStoreStage> BuildSynchronizer(NodeId, SyncStore*, std::shared_ptr<Settings>,
                                                      std::vector<BoxedRange>, const SynchronizerRequestFilter&,
                                                      bool) override
    {
        sync = std::make_shared<FakeSynchronizer>(GetLogger());
        return sync;
    }
    std::shared_ptr<MetaStoreStage> BuildSnapshot(TupleKeyStore*, MetaStoreCacheControl*,
                                                  const MetaStoreSnapshot::Params&, bool) override
    {
        return nullptr;
    }

    std::shared_ptr<FakeCache> cache;
    std::shared_ptr<FakeSynchronizer> sync;
};

struct CorruptionReport
{
    KeyStoreCorruptionError error;
    std::string text;
};

// One client store over `keyStore`, with the stage doubles at hand.
struct ClientStack
{
    ClientStack(std::shared_ptr<KeyStore> keyStore, NodeId node, bool startEmpty = true,
                ExecutableVersion::SemVer version = ExecutableVersion::SemVer{1, 25, 0},
                std::shared_ptr<Settings> settings = nullptr);

    MetaStoreHash& Hash() const;
    MetaStoreVersion& VersionStage() const;

    std::shared_ptr<KeyStore> keyStore;
    std::unique_ptr<MetaStore> store;
    std::shared_ptr<FakeCache> cache;
    std::shared_ptr<FakeSynchronizer> sync;
    std::shared_ptr<std::vector<CorruptionReport>> reports = std::make_shared<std::vector<CorruptionReport>>();
};

// The application records of the index used by the tests: ("rec", id) with value (name, ...) has the
// entry ("idx", name, id) -> (id).
MetaStoreIndexBuilder RecordIndex();
} // namespace MetaStoreTest
