#pragma once
// BlockStore::LogStore: the lowest stage of the block chain (actor "LogStore"). Every block put becomes
// one new cloud object, named by a random UUID under the volmark's object prefix, that carries the block
// and the layout descriptors of its path; the file's root pointer goes to the metadata key store through
// the file layout manager. Reads walk the tree to byte ranges and fetch every block with one ranged GET.
//
//   Put       split into single-block puts sent back to this actor (all started, then awaited); per
//             block: write step under the file's mutex, upload outside it, then group commit: the
//             earliest uncommitted operation of the file commits the newest root for all of them
//   Truncate  a descriptor-only object when the cut needs one, then the partial last block as a put
//   Delete    cancels and awaits the file's uploads, marks the live root as garbage, deletes the layout
//   Get       one read per block layout through the block reader (the volmark's objects, or the file's
//             external single-object or HTTP base), all started before any is awaited; a read shorter
//             than the layout's size fails as a retriable object store error (stale pool bytes never go up)
//
// A failed upload, write step or commit fails the operation and every later operation of the file that
// built on it (DependentOperationException); no call reports success for a write that was not committed.
// IO entry points refuse calls until OnStart has run and from OnStop on ("Invalid state!", retriable).
// OnStop waits for every call still running (block operations, statistics flushes, reconfigurations),
// writes the IO statistics once more, then lets go of the object store and the metadata store and
// destroys the file layout manager; the block reader and the configuration manager stay until destruction.
// The metadata store face through which the IO statistics are kept belongs to the log store and refuses
// calls once the metadata store is gone, so nothing reaches a freed object after the stop.
// OnStart registers the actor as observer of "VolmarkConfig" with the configuration manager and builds the
// block reader (from VolmarkV9 on with the common configuration key, which decrypts single-object URLs);
// a reconfiguration builds it again, so block reads and descriptor fetches use one bucket and prefix.
// One resumable actor: state is touched only from its coroutines; the only locks are the per-file
// coroutine mutexes, never held across an upload.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Actors/CallableActor.h"
#include "Actors/ConditionVariable.h"
#include "BlockStore/Common/BlockBufferAllocator.h"
#include "BlockStore/Common/BlockStoreBase.h"
#include "BlockStore/Common/IOStatsUpdater.h"
#include "BlockStore/LogStore/BlockReader.h"
#include "BlockStore/LogStore/Helpers/ManagerContext.h"
#include "BlockStore/LogStore/LogStorePerformance.h"
#include "BlockStore/LogStore/ObjectStoreAccessor.h"
#include "BlockStore/LogStore/WriteOperation.h"
#include "Common/BasicTypes/Uuid.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "ConfigManager/ConfigManagerBase.h"
#include "MetaStore/Common/TransactionConflicts.h"
#include "MetaStore/MetaStore/MetaStoreObservable.h"

class EventTracer;
class FileLayoutManagerBase;
class TupleKeyStore;

namespace ObjectLayout
{
class LayoutKvHelperBase;
}

namespace BlockStore
{

struct LogStoreParams
{
    VolmarkVersion volmarkVersion = VolmarkVersionUnknown;
    std::string bucketName;
    std::string objectPrefix;
    NodeId nodeId{};
    bool flag = false;
    uint32_t snapshotId = 0xFFFFFFFFu;
    Uuid volmarkId{};
    BlockBufferAllocator* allocator = nullptr;
    // Set for volmarks whose objects of an older layout are healed when met (created at VolmarkV7).
    std::optional<HealingStrategy> healingStrategy;
};

class LogStore : public CallableActor<BlockStoreBase, BlockStoreAux, BlockStoreInvalidate, LogStoreControl,
                                      IOStatsControl, MetaStoreObserver, Config::ConfigObserver, ResolutionStrategy>,
                 public ObjectStoreAccessor
{
public:
    static constexpr const char* ACTOR_NAME = "LogStore";
    // The signature that names the profiling scope of the range reads of the IO statistics.
    static constexpr const char* KEY_STORE_READ_SIGNATURE =
        "virtual unique_ptr<TupleIterator> BlockStore::LogStore::GetIterator(const KeyRangeQuery &) const";

    // objectStore serves ObjectStore and HttpObjectStore; the layout manager reads and writes the layout
    // records; metaStore (may be null: no IO statistics are stored) serves TupleKeyStore, through which
    // this node's IO statistics are kept.
    // The layout codec is the volmark version's (LayoutKvHelperBase::CreateHelper, whose refusal of a
    // version passes through) unless one is given. With a metadata store (serving MetaStoreObservable),
    // OnStart registers for the remote changes of the layout records and OnStop deregisters. A live
    // volmark below VolmarkV4 also registers as the resolution strategy of layout conflicts
    // (ConflictResolvable), resolved by `layoutConflicts` when given, else by a V3::FileLayoutConflicts
    // over the codec made at that registration.
    LogStore(std::shared_ptr<ActorRefBase> objectStore, std::shared_ptr<ActorRefBase> metaStore,
             std::shared_ptr<ActorRefBase> configManager, LogStoreParams params,
             std::unique_ptr<FileLayoutManagerBase> layoutManager,
             std::shared_ptr<const ObjectLayout::LayoutKvHelperBase> layoutCodec = nullptr,
             std::shared_ptr<const ResolutionStrategy> layoutConflicts = nullptr);
    ~LogStore() override;

    void OnStart() override;
    void OnStop() override;

    // BlockStoreBase
    void Put(PutRequest* request) override;
    std::vector<Block> Get(GetRequest* request) override;
    void Truncate(TruncateRequest* request) override;
    void Delete(const FileId& fileId) override;
    void FlushAll() override {}
    void Flush(const VecINodeIds&) override {}

    // BlockStoreAux
    void GetBlockVersions(BlockVersionRequest* request) override;

    // BlockStoreInvalidate: forwarded to the stage above without waiting.
    void Invalidate(const FileId& fileId, BlockInterval blocks, bool immediate) override;
    void InjectDependencyActors(std::weak_ptr<ActorRefBase> dependency) override { m_dependency = dependency; }
    void AwaitAllPendingInvalidates() override;
    void AwaitPendingInvalidates(const VecINodeIds&) override { AwaitAllPendingInvalidates(); }

    // Config::ConfigObserver: a change of "VolmarkConfig"."reconfigureSequence" rereads the section: the
    // bucket and prefix of later operations (reads included) and the object store's connection, which
    // keeps its protocol and proxy when the section names none.
    void OnConfigChanged(const Config::SettingList& settings) override;

    // LogStoreControl
    LogStorePerformance GetLogStorePerformance() override;
    void FlushIoStats() override;

    // MetaStoreObserver: a remote change of a file's live layout key invalidates the whole file above the
    // log store (marked removed for a delete), without waiting; other keys are ignored, and so is every
    // update once the log store has deregistered.
    void OnRemoteUpdates(const MetaStoreRemoteUpdates& updates) override;

    // ResolutionStrategy: the layout conflict resolver's answer; without a resolver (nothing was
    // registered) nothing is resolved. The filter is empty: the registration's filter selects the keys.
    ResolvedTransactions ResolveConflict(const TransactionConflictsProvider& provider) const override;
    ConflictKeyFilter GetFilter() const override { return {}; }

    // IOStatsControl. Without a metadata store no statistics are stored: GetIOStats answers zeros.
    IOStats GetIOStats() override;
    // Writes the pending counts and arms the next flush in 5000 ms; a failed write is logged and the
    // next flush still armed, so one failure does not end the flushing.
    void PeriodicIOStatsFlush() override;

    // ObjectStoreAccessor
    MemRange GetObject(const std::string& bucket, const std::string& key, BasicMutableBuffer* buffer, uint64_t offset,
                       GetObjectOptions options) override;
    void PutObject(const std::string& bucket, const std::string& key, MemRange data,
                   ObjectStoreRetryStrategy retryStrategy) override;

    // A context numbered after the previous one; `operation` may be null (reads).
    Layout::ManagerContext CreateManagerContext(WriteOperation* operation);

private:
    void RaiseInvalidStateException() const;
    void CheckStarted() const;
    void ExecutePutOperation(WriteOperation* operation, PutRequest* request);
    void ExecuteTouchOperation(WriteOperation* operation);
    void ExecuteTruncateOperation(WriteOperation* operation, const FileId& fileId, uint32_t count);
    void AwaitPut(WriteOperation* operation, const Uuid& id, MemRange range, ObjectStoreRetryStrategy retry);
    void AwaitPrevOrCommit(WriteOperation* operation);
    void AwaitCommit(WriteOperation* operation);
    void RecordOperationTimes(const WriteOperation& operation);
    void CreateBlockReader();
    void LoadCommonConfigKey(Config::CommonConfigKeyHelper* helper);
    void ScheduleFlushStats();
    void RegisterForRemoteUpdates();
    void DeregisterForRemoteUpdates();
    void RegisterForConflicts();
    void DeregisterForConflicts();
    void BookGets(const IoStatsAccumulator& reads);
    void AwaitCallsInFlight();

    class MetaStoreFace;
    // Counts a call of the actor from its start to its end, however it ends; OnStop waits for the count to
    // reach zero before it releases what those calls use.
    class CallInFlight
    {
    public:
        explicit CallInFlight(LogStore* owner) : m_owner(owner) { ++m_owner->m_callsInFlight; }
        ~CallInFlight()
        {
            if (--m_owner->m_callsInFlight == 0)
                m_owner->m_callsEnded.NotifyAll();
        }
        CallInFlight(const CallInFlight&) = delete;
        CallInFlight& operator=(const CallInFlight&) = delete;

    private:
        LogStore* m_owner;
    };

    std::shared_ptr<ActorRefBase> m_objectStore;
    std::shared_ptr<ActorRefBase> m_metaStore;
    std::shared_ptr<ActorRefBase> m_configManager;
    std::weak_ptr<ActorRefBase> m_dependency;
    LogStoreParams m_params;
    UuidGenerator m_uuidGenerator;
    uint64_t m_contextCounter = 0;
    bool m_started = false;
    Layout::DescriptorCache m_descriptorCache;
    OperationSet m_operations;
    LogStorePerformance m_performance;
    std::unique_ptr<FileLayoutManagerBase> m_layoutManager;
    std::unique_ptr<BlockReader> m_blockReader;
    // This node's IO statistics, stored through the metadata store; null without one. The face forwards to
    // m_metaStore and lives as long as the log store (the updater keeps a raw pointer to it).
    std::unique_ptr<TupleKeyStore> m_metaStoreFace;
    std::unique_ptr<IOStatsUpdater> m_ioStats;
    std::shared_ptr<const ObjectLayout::LayoutKvHelperBase> m_layoutCodec;
    // The metadata store's ids of this actor's remote-update registrations.
    std::vector<uint32_t> m_remoteUpdateIds;
    std::shared_ptr<const ResolutionStrategy> m_layoutConflicts;
    std::optional<uint32_t> m_conflictRegistration;
    // Set once the resolver was made here (none was given): each registration makes a fresh one.
    bool m_ownConflictResolver = false;
    EventTracer* m_eventTracer;
    size_t m_callsInFlight = 0;
    ConditionVariable m_callsEnded;
};

} // namespace BlockStore
