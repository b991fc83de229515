#pragma once
// The roles a stage may serve. The metadata store calls, for each operation, the topmost stage that serves
// the operation's role (found by dynamic_cast, counting from the top); a stage that needs a lower stage's
// role finds it once, at Create (MetaStoreStage::FindBelow). Every role here speaks stored (boxed) keys
// and values; the store converts from and to application terms (MetaStore.h).
//
// Roles served on both sides, by the store to its users and by a stage to the store, are declared in
// SharedInterfaces.h.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MetaStore/Common/BoxedKeyValue.h"
#include "MetaStore/Common/BoxedRange.h"
#include "MetaStore/Common/MetaStoreUpdates.h"
#include "MetaStore/Common/RangeUpdate.h"
#include "MetaStore/Common/StageIterator.h"
#include "MetaStore/Common/StageProcResult.h"
#include "MetaStore/Common/StageQuery.h"
#include "MetaStore/MetaStore/MetaStoreCacheControl.h"
#include "MetaStore/MetaStore/ProcParams.h"
#include "MetaStore/MetaStoreCache/FetchRequest.h"
#include "MetaStore/MetaStoreCache/PrefetchContext.h"
#include "MetaStore/MetaStoreSynchronizer/MetaStoreGCPerf.h"

namespace Config
{
class Setting;
using SettingList = std::vector<Setting>;
} // namespace Config

class StageKeyRangeData;
class StageProcContext;

using MetaStoreUpdatesList = std::vector<MetaStoreUpdates*>;

class StageAccessor
{
public:
    virtual ~StageAccessor() = default;
    virtual std::unique_ptr<StageIterator> GetIterator(const StageQuery& query) = 0;
    virtual std::unique_ptr<StageReverseIterator> GetReverseIterator(const StageQuery& query) = 0;
};

// Two phases per transaction: PrepareUpdates (the bottom adapter fills old values), then CommitUpdates
// (stages add their updates; the adapter writes everything in one key-store batch).
class MetaStoreUpdater
{
public:
    virtual ~MetaStoreUpdater() = default;
    virtual void PrepareUpdates(const MetaStoreUpdatesList& updates) = 0;
    virtual void CommitUpdates(const MetaStoreUpdatesList& updates) = 0;
    virtual void Flush() = 0;
};

class MetaStoreRangeUpdater
{
public:
    virtual ~MetaStoreRangeUpdater() = default;
    virtual void UpdateRanges(const RangeUpdates& ranges, MetaStoreUpdates* updates) = 0;
    virtual void PinRange(const RangeUpdate& range, MetaStoreUpdates* updates, MetaStorePinType type) = 0;
    virtual void UnpinRange(const RangeUpdate& range, MetaStoreUpdates* updates) = 0;
};

class StageStoreSize
{
public:
    virtual ~StageStoreSize() = default;
    virtual uint64_t GetSize() const = 0;
};

class StageConfigObserver
{
public:
    virtual ~StageConfigObserver() = default;
    virtual void OnConfigChanged(const Config::SettingList& settings) = 0;
};

using ProcOrigin = uint8_t;

class StageStoredProc
{
public:
    virtual ~StageStoredProc() = default;
    virtual StageProcResult InvokeProc(const ProcParams& params, ProcOrigin origin) = 0;
};

using StageProcDefinition = std::function<void(StageProcContext*, const ProcParams&)>;

class StageProcControl
{
public:
    virtual ~StageProcControl() = default;
    virtual void RegisterProcedure(const std::string& name, const StageProcDefinition& definition) = 0;
};

class RemoteStageStoredProc
{
public:
    virtual ~RemoteStageStoredProc() = default;
    virtual RemoteStageProcResult InvokeRemoteProc(const ProcParams& params) = 0;
};

// An index: whether a stored key lies in the index's key space, and the index entry of one record (an
// empty key: the record has no entry).
struct StageIndexBuilder
{
    std::function<bool(const ConstBoxedKey&)> filter;
    std::function<BoxedKeyValue(const ConstBoxedKey&, const ConstBoxedValue&)> maker;
};

class StageIndexControl
{
public:
    virtual ~StageIndexControl() = default;
    virtual void RegisterIndex(const StageIndexBuilder& builder) = 0;
    virtual bool IsIndexRange(const BoxedRange& range) = 0;
};

class StageUpgradeProcedure
{
public:
    virtual ~StageUpgradeProcedure() = default;
    virtual void DropKeys(const StageQuery& query) = 0;
};

// The generator of a view: GenerateNext(true) gives the first entry, then GenerateNext(false) the
// following ones; an entry with an empty key ends the sequence.
class StageKvGenerator
{
public:
    virtual ~StageKvGenerator() = default;
    virtual BoxedKeyValue GenerateNext(bool first) = 0;
    virtual uint32_t GetSnapshotId() const = 0;
};

class TupleKeyStore;
using StageKvGeneratorFactory =
    std::function<std::unique_ptr<StageKvGenerator>(TupleKeyStore* store, const BoxedRange& range)>;

class StageViewControl
{
public:
    virtual ~StageViewControl() = default;
    virtual void RegisterView(const BoxedRange& range, const StageKvGeneratorFactory& factory) = 0;
};

using StageGCFilter = std::function<bool(const ConstBoxedKey&, const ConstBoxedValue&)>;

class StageGCControl
{
public:
    virtual ~StageGCControl() = default;
    virtual void RegisterGCFilter(const StageGCFilter& filter) = 0;
    virtual bool ExecuteAndScheduleGC(uint64_t maxKeys) = 0;
    virtual MetaStoreGCPerf GetGCPerformance() const = 0;
};

class StageCacheControl
{
public:
    virtual ~StageCacheControl() = default;
    virtual void SetOfflineMode(bool offline) = 0;
    virtual void SetEvictionEnabled(bool enabled) = 0;
    virtual void DropCache() = 0;
    virtual uint64_t GetPinnedRangesCount() const = 0;
    virtual void RefreshRange(const BoxedRange& range) = 0;
};

// What a prefetcher may ask of the cache, in stored terms.
class StagePrefetcherContext
{
public:
    virtual ~StagePrefetcherContext() = default;
    virtual bool IsRangeCached(const BoxedRange& range, uint32_t flags) const = 0;
    virtual std::unique_ptr<StageIterator> GetIterator(StageQuery* query) const = 0;
    virtual void Prefetch(std::vector<BoxedRange>&& ranges, uint32_t flags, PrefetchContext context) = 0;
};

class StageCachePrefetcher
{
public:
    virtual ~StageCachePrefetcher() = default;
    virtual void PostprocessRequest(const StageQuery& query) = 0;
    virtual void PostprocessResponse(PrefetchContext context, uint32_t count,
                                     const std::vector<StageKeyRangeData>& data) = 0;
};

using StageRequestBuilder =
    std::function<FetchRequest<BoxedRange>(const std::vector<BoxedRange>& ranges, uint32_t flags)>;

class StagePrefetchControl
{
public:
    virtual ~StagePrefetchControl() = default;
    virtual void RegisterRequestBuilder(const StageRequestBuilder& builder) = 0;
    virtual void RegisterCachePrefetcher(std::unique_ptr<StageCachePrefetcher> prefetcher) = 0;
    virtual std::unique_ptr<StagePrefetcherContext> GetStagePrefetcherContext() = 0;
};

class MetaStoreCacheInternal
{
public:
    virtual ~MetaStoreCacheInternal() = default;
    virtual void EvictStaleMetadata() = 0;
    virtual void AwaitOutstandingFetches() = 0;
    virtual void FlushAccessTimeCacheAndReschedule() = 0;
};

class StageEvictionControl
{
public:
    using RangeFilter = std::function<bool(const BoxedRange&)>;
    using RangeCallback = std::function<void(const BoxedRange&)>;

    virtual ~StageEvictionControl() = default;
    virtual void SyncStatusChanged(bool synced) = 0;
    virtual void EvictMetadata() = 0;
    virtual uint32_t RegisterEvictionObserver(const RangeFilter& filter, const RangeCallback& callback) = 0;
    virtual void DeregisterEvictionObserver(uint32_t id) = 0;
};

class SnapshotManagerControl
{
public:
    virtual ~SnapshotManagerControl() = default;
    virtual void OpenSnapshots() = 0;
};

class StageStaleMetaListener
{
public:
    virtual ~StageStaleMetaListener() = default;
    virtual void OnAllMetadataInvalidated() = 0;
};
