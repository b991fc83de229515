#include "MetaStore/MetaStore/BadStateMetaStore.h"

std::shared_ptr<TupleWriteBatch> BadStateMetaStore::CreateWriteBatch() const
{
    Rethrow();
}

void BadStateMetaStore::Commit(std::shared_ptr<TupleWriteBatch>)
{
    Rethrow();
}

std::unique_ptr<TupleIterator> BadStateMetaStore::GetIterator(const KeyRangeQuery&) const
{
    Rethrow();
}

void BadStateMetaStore::Flush()
{
    Rethrow();
}

void BadStateMetaStore::Open()
{
    Rethrow();
}

void BadStateMetaStore::Close() {}

std::shared_ptr<KeyStore> BadStateMetaStore::GetInnerStore() const
{
    Rethrow();
}

void BadStateMetaStore::SetUp(const MetaStoreSetupParams&)
{
    Rethrow();
}

MetaStoreProcResult BadStateMetaStore::InvokeProc(const ProcParams&)
{
    Rethrow();
}

FetchResult BadStateMetaStore::FetchData(const FetchQuery&)
{
    Rethrow();
}

ApplyDataResult BadStateMetaStore::ApplyData(StageKeyRangeData*, const StageStoreTime&)
{
    Rethrow();
}

StageProcResult BadStateMetaStore::InvokeStageProc(const ProcParams&)
{
    Rethrow();
}

RemoteMetaStoreProcResult BadStateMetaStore::InvokeRemoteProc(const ProcParams&)
{
    Rethrow();
}

uint32_t BadStateMetaStore::RegisterResolutionStrategy(const ConflictKeyFilter&, std::shared_ptr<ActorRefBase>)
{
    Rethrow();
}

void BadStateMetaStore::DeregisterResolutionStrategy(uint32_t)
{
    Rethrow();
}

void BadStateMetaStore::SetConflictResolutionProvider(ConflictResolutionProvider*)
{
    Rethrow();
}

void BadStateMetaStore::RegisterIndex(const MetaStoreIndexBuilder&)
{
    Rethrow();
}

void BadStateMetaStore::RegisterGCFilter(const MetaStoreGCFilter&)
{
    Rethrow();
}

void BadStateMetaStore::RegisterView(const TupleRange&, const MetaStoreKvGeneratorFactory&)
{
    Rethrow();
}

void BadStateMetaStore::SetSyncStoreAdapter(AwaitableSyncStoreAdapter*)
{
    Rethrow();
}

void BadStateMetaStore::Backup(const boost::filesystem::path&)
{
    Rethrow();
}

Version BadStateMetaStore::GetOurTime() const
{
    Rethrow();
}

Version BadStateMetaStore::GetOurTimeRemote() const
{
    Rethrow();
}

Version BadStateMetaStore::GetHubTimeLocal() const
{
    Rethrow();
}

void BadStateMetaStore::Synchronize()
{
    Rethrow();
}

void BadStateMetaStore::CancelSync()
{
    Rethrow();
}

SynchronizerControl::SyncStatus BadStateMetaStore::GetCurrentSyncStatus() const
{
    Rethrow();
}

MetaStorePerf BadStateMetaStore::GetPerformance()
{
    Rethrow();
}

KeyStoreStats BadStateMetaStore::GetKeyStoreStats()
{
    Rethrow();
}

MetaStoreInfo BadStateMetaStore::GetInfo()
{
    Rethrow();
}

IntegrityCheckData BadStateMetaStore::PerformIntegrityCheck()
{
    Rethrow();
}

void BadStateMetaStore::FlushAccessTimeCacheAndReschedule()
{
    Rethrow();
}

void BadStateMetaStore::ClearLocalRange(const KeyRangeQuery&)
{
    Rethrow();
}

void BadStateMetaStore::RegisterReadWriteProcedure(const std::string&, const MetaStoreProcDefinition&)
{
    Rethrow();
}

void BadStateMetaStore::RegisterReadOnlyProcedure(const std::string&, const MetaStoreProcDefinition&)
{
    Rethrow();
}

void BadStateMetaStore::SetNotifier(MetaStoreNotifierBase*)
{
    Rethrow();
}

std::vector<SnapshotInfo> BadStateMetaStore::CreateSnapshot(const std::string&)
{
    Rethrow();
}

std::vector<SnapshotInfo> BadStateMetaStore::CreateScheduledSnapshot(const std::string&, const Uuid&)
{
    Rethrow();
}

std::vector<SnapshotInfo> BadStateMetaStore::DeleteSnapshot(uint32_t)
{
    Rethrow();
}

std::vector<SnapshotInfo> BadStateMetaStore::ListSnapshots()
{
    Rethrow();
}

SnapshotStats BadStateMetaStore::GetSnapshotStats() const
{
    Rethrow();
}

void BadStateMetaStore::RemoveStaleSnapshots()
{
    Rethrow();
}

std::unique_ptr<TupleIterator> BadStateMetaStore::GetPhysicalSnapshotIterator(const KeyRangeQuery&) const
{
    Rethrow();
}

std::vector<SnapshotObservable::SnapshotEntry> BadStateMetaStore::RegisterSnapshotObserver(const Handler&)
{
    Rethrow();
}

void BadStateMetaStore::DeregisterSnapshotObserver(const Handler&)
{
    Rethrow();
}

void BadStateMetaStore::OnSnapshotChanged(SnapshotObservable::SnapshotEntry)
{
    Rethrow();
}

void BadStateMetaStore::EvictMetadata()
{
    Rethrow();
}

void BadStateMetaStore::SyncStatusChanged(bool)
{
    Rethrow();
}

uint32_t BadStateMetaStore::RegisterEvictionObserver(const std::function<bool(const TupleRange&)>&,
                                                     std::shared_ptr<ActorRefBase>)
{
    Rethrow();
}

void BadStateMetaStore::DeregisterEvictionObserver(uint32_t)
{
    Rethrow();
}

bool BadStateMetaStore::ExecuteAndScheduleGC(uint64_t)
{
    Rethrow();
}

MetaStoreGCPerf BadStateMetaStore::GetGCPerf() const
{
    Rethrow();
}

void BadStateMetaStore::SetExternalMetaListener(MetaStoreStaleNotifications*)
{
    Rethrow();
}

void BadStateMetaStore::OnAllMetadataInvalidated()
{
    Rethrow();
}

void BadStateMetaStore::OnConfigChanged(const Config::SettingList&)
{
    Rethrow();
}

void BadStateMetaStore::OnHighLoad(float)
{
    Rethrow();
}

void BadStateMetaStore::OnLowLoad(float)
{
    Rethrow();
}

void BadStateMetaStore::ResetLoadAdapter()
{
    Rethrow();
}

void BadStateMetaStore::RegisterRequestBuilder(const MetaStoreRequestBuilder&)
{
    Rethrow();
}

void BadStateMetaStore::RegisterPrefetcher(std::unique_ptr<CachePrefetcher>)
{
    Rethrow();
}

void BadStateMetaStore::SetOfflineMode(bool)
{
    Rethrow();
}

void BadStateMetaStore::SetEvictionEnabled(bool)
{
    Rethrow();
}

void BadStateMetaStore::DropCache()
{
    Rethrow();
}

void BadStateMetaStore::PinRanges(const std::vector<TupleRange>&, MetaStorePinType)
{
    Rethrow();
}

void BadStateMetaStore::UnpinRanges(const std::vector<TupleRange>&)
{
    Rethrow();
}

uint64_t BadStateMetaStore::GetPinnedRangesCount() const
{
    Rethrow();
}

void BadStateMetaStore::RefreshRange(const TupleRange&)
{
    Rethrow();
}
