#pragma once
// BlockStore::CacheAdapter: the block-chain stage "DataCache" between the crypto store above and the log
// store below. While the cache is active (an engine exists and it is enabled) reads, writes and
// truncations go to the engine, which runs them as requests on this actor; otherwise every call passes
// to the stage below with the "metadata" entries taken out of its blocks, and a put's operation (that of
// its last block) is applied to the file's global metadata after the stage below took the blocks.
//
//   Put        every data block carries its metadata operation ("No metadata update in the put
//              request" otherwise); active: dirty pages; inactive: below, then the last block's operation
//   Get        REMOTE_CACHE_DEST: below, whatever the state; active: after the file's pending
//              invalidations, read through the engine; inactive: below (FETCH_ONLY: nothing)
//   Truncate   active: engine; inactive: below
//   Delete     active: the file's pages dropped (dirty ones too); then below
//   FlushAll   an in-memory cache (or ForceFlush) writes back first; then below
//   Invalidate immediate: the interval's clean pages dropped (pages with local changes stay); else a
//              persisted invalidation of the file; the file store drops its cached records either way
//
// The engine's callbacks (file metadata, deferred write-back passes, invalidation scheduling, events)
// are served here; write-back passes and invalidation processing run as messages the actor sends itself.
// Calls during an enable or disable fail with CacheStoppedException "Cache stopping.". Stop disables the
// cache without write-back and waits for running operations; nothing is left to a destructor.

#include <functional>
#include <list>
#include <memory>
#include <unordered_map>

#include "Actors/CallableActor.h"
#include "BlockStore/Cache/Cache.h"
#include "BlockStore/Cache/CacheControl.h"
#include "BlockStore/Cache/CacheInternal.h"
#include "BlockStore/Cache/CacheObserver.h"
#include "BlockStore/Cache/DeferredUpdateHelper.h"
#include "BlockStore/Cache/Interfaces/InvalidationScheduler.h"
#include "BlockStore/Cache/MetadataCleanup.h"
#include "BlockStore/Common/BlockStoreBase.h"

class Barrier;

namespace BlockStore
{

class CacheGuard;

class CacheAdapter : public CallableActor<BlockStoreBase, DeferredUpdateHelper, BlockStoreInvalidate, CacheInternal,
                                          CacheControl, MetadataCleanup>,
                     public FileNodeUpdater,
                     public CacheObserver,
                     public InvalidationScheduler
{
public:
    static constexpr const char* ACTOR_NAME = "DataCache";

    // Makes the engine (not open) with the services and the observer it is given.
    using EngineCreator = std::function<std::shared_ptr<Cache>(CacheServices services, CacheObserver* observer)>;

    struct Params
    {
        std::shared_ptr<ActorRefBase> backend;
        EngineCreator makeEngine;
        CacheSettings settings;
        bool enabled = true;
        CacheResetPolicy resetPolicy = CacheResetPolicy::Keep;
        CacheResizeHelper* resizeHelper = nullptr;
    };

    explicit CacheAdapter(Params params);
    ~CacheAdapter() override;

    // BlockStoreBase
    void Put(PutRequest* request) override;
    std::vector<Block> Get(GetRequest* request) override;
    void Truncate(TruncateRequest* request) override;
    void Delete(const FileId& fileId) override;
    void FlushAll() override;
    void Flush(const VecINodeIds& fileIds) override;

    void OnStart() override;
    void OnStop() override;

    // CacheControl
    void Start(std::shared_ptr<ActorRefBase> fileStore, std::weak_ptr<ActorRefBase> observer) override;
    CacheInfo GetCacheInfo() override;
    CachePerformance GetCachePerformance() override;
    void EnableCache(CacheResetPolicy policy) override;
    void DisableCache(FlushPolicy policy) override;
    void ForceFlush() override;
    void ResizeCache() override;
    void DropCache() override;
    PruneResult PruneCache() override;
    void OnPutLimitChanged(uint32_t limit) override;
    void OnGetLimitChanged(uint32_t limit) override;
    void EnableBackendWrites() override;
    void DisableBackendWrites() override;

    // DeferredUpdateHelper
    void ScheduleDeferredUpdates(std::chrono::milliseconds delay, std::shared_ptr<CacheUpdaterBase> updater) override;
    void ProcessDeferredUpdates(std::shared_ptr<CacheUpdaterBase> updater) override;

    void RegisterForCacheEnabled(std::shared_ptr<EventHandlerBase<bool>> handler) override;
    void DeregisterForCacheEnabled(std::shared_ptr<EventHandlerBase<bool>> handler) override;
    std::set<FileId> GetDirtyObjects() override;
    void Unpin(const FileId& file) override;
    void UnpinAll() override;
    void ScheduleRepinAll() override;
    uint64_t GetPinnedPages(const ExtendedObjectId& object) override;

    // BlockStoreInvalidate
    void Invalidate(const FileId& fileId, BlockInterval blocks, bool immediate) override;
    void InjectDependencyActors(std::weak_ptr<ActorRefBase> dependency) override;
    void AwaitAllPendingInvalidates() override;
    void AwaitPendingInvalidates(const VecINodeIds& fileIds) override;

    // CacheObserver (the engine's events, forwarded to the observer)
    void OnFileBecameDirty(const FileId& file) override;
    void OnFileBecameClean(const FileId& file) override;
    void OnFileInvalidated(const FileId& file) override;
    void OnCacheCompacted() override;

    // InvalidationScheduler, CacheInternal
    void ScheduleInvalidationProcessing(const std::chrono::milliseconds& delay) override;
    std::list<Interval<unsigned int>> GetInvalidationIntervals(const FileId& file) override;
    void ProcessInvalidations() override;

    // MetadataCleanup
    void HandleMissingFileOnMetadataOperation(const FileId& file,
                                              const FileMetadataOperation& operation) const override;

    // FileNodeUpdater
    void ClearLocalMetadata() override;
    void UpdateLocalMetadata(const FileId& file, const FileMetadataOperation& operation) override;
    void UpdateGlobalMetadata(const FileId& file, const FileMetadataOperation& operation) override;

    bool IsActive() const { return m_engine && m_enabled; }
    // Tests reach the engine on the actor.
    Cache* GetEngine() const { return m_engine.get(); }

private:
    struct InFlightGetInfo
    {
        uint32_t pendingGets = 0;
        uint32_t invalidations = 0;
    };

    void FlushAll(bool force);
    void CreateEngine();
    void OnGetCompleted(const FileId& file, uint32_t startCount, bool completed);
    std::vector<Block> PassThroughGet(GetRequest* request);
    template <class Method, class... Args> void Notify(Method method, Args&&... args);

    std::shared_ptr<ActorRefBase> m_backend;
    EngineCreator m_makeEngine;
    CacheSettings m_settings;
    bool m_enabledSetting;
    CacheResetPolicy m_resetPolicy;
    CacheResizeHelper* m_resizeHelper;
    std::shared_ptr<Cache> m_engine;
    Event<bool> m_enabledHandlers;
    bool m_enabled = false;
    std::shared_ptr<ActorRefBase> m_fileStore;
    std::weak_ptr<ActorRefBase> m_observer;
    std::unique_ptr<CacheGuard> m_guard;
    bool m_invalidationProcessingScheduled = false;
    std::unique_ptr<Barrier> m_invalidations;
    std::unordered_map<FileId, InFlightGetInfo> m_inFlightGets;
};

} // namespace BlockStore
