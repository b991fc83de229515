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
// The engine's callbacks (file metadata, deferred write-back passes, invalidation scheduling, events, the
// configured size, growth and the size of an old cache) are served here; write-back passes, invalidation
// processing, resizes and the page-index flush run as messages the actor sends itself. Calls during an
// enable or disable fail with CacheStoppedException "Cache stopping.". Stop disables the cache without
// write-back and waits for running operations; nothing is left to a destructor.
//
// Lifecycle (the settings record comes from the "DataCache" section, overrides applied, at actor start):
//
//   Constructed --OnStart--> Configured --Start--> Closed --EnableCache--> Enabled --DisableCache--> Closed
//                                           |                  | open fails: recycle once (a fresh engine)
//                                           |                  | open succeeds: relocation, cache id, limits
//                                           +-- location check fails: CacheLocationUnreachableException
//
// The cache folder: the factory's cache path of LocationEffective (the instance's default when empty).
// A Location that differs from it moves the cache at the next enable when no data is dirty: the new
// folder is cleaned first, the cache starts empty there, LocationEffective follows, the old folder goes.
// Cleaning removes only what a cache is made of ("store", "meta" with its database files, then the
// folder when nothing else is left); a folder holding anything else is reported "Cache.Location.Occupied"
// and left as it is.

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>

#include "Actors/CallableActor.h"
#include "BlockStore/Cache/Cache.h"
#include "BlockStore/Cache/CacheAdapterParams.h"
#include "BlockStore/Cache/CacheControl.h"
#include "BlockStore/Cache/CacheInternal.h"
#include "BlockStore/Cache/CacheObserver.h"
#include "BlockStore/Cache/DeferredUpdateHelper.h"
#include "BlockStore/Cache/Interfaces/InvalidationScheduler.h"
#include "BlockStore/Cache/MetadataCleanup.h"
#include "BlockStore/Cache/PeriodicCallBase.h"
#include "BlockStore/Common/BlockStoreBase.h"
#include "ConfigManager/ConfigManagerBase.h"

class Barrier;
class EventTracer;
class PeriodicCallHelper;

namespace BlockStore
{

class CacheGuard;

class CacheAdapter : public CallableActor<BlockStoreBase, DeferredUpdateHelper, BlockStoreInvalidate, CacheInternal,
                                          CacheControl, MetadataCleanup, Config::Configurable, PeriodicCallBase>,
                     public CacheUpgradeHelper,
                     public FileNodeUpdater,
                     public CacheObserver,
                     public CacheResizeHelper,
                     public InvalidationScheduler
{
public:
    static constexpr const char* ACTOR_NAME = "DataCache";
    // Resizes that cannot finish now are retried after RetryResizeInterval, but never sooner than this.
    static constexpr uint64_t MIN_RETRY_RESIZE_INTERVAL_MS = 1000;

    // Takes over everything the parameters hold. The allocator must outlive the actor.
    explicit CacheAdapter(CacheAdapterParams params);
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

    // Config::Configurable
    void SetConfig(const Config::SettingList& settings) override;
    Config::EffectiveConfigMap GetVariableEffectiveConfig() override;
    Config::ConfigStatusList GetConfigStatus() override;

    // PeriodicCallBase: a tick of the page-index flush
    void PeriodicCall(uint64_t sequence) override;

    // CacheUpgradeHelper
    void UpgradeSizeSetting(uint32_t oldVersion, uint64_t capacityBytes) override;

    // CacheResizeHelper
    void TryResizeCache(uint64_t delayMs) override;
    void CompactFinished(bool pinsDropped) override;
    bool ShouldRequestExpand(uint64_t initializedPages, uint64_t totalPages, uint64_t* newPageCount) const override;
    uint64_t GetConfiguredSize() const override { return m_settings.size; }
    bool AvailableSpace(uint64_t* available, uint64_t* total) const override;

    bool IsActive() const { return m_engine && m_enabled; }
    // Tests reach the engine and the settings record on the actor.
    Cache* GetEngine() const { return m_engine.get(); }
    const CacheSettings& GetSettings() const { return m_settings; }
    // A ResizeCache call is scheduled and has not started yet.
    bool IsResizePending() const { return m_resizeScheduled; }
    // The delay of the retry of a resize that could not finish: RetryResizeInterval, at least
    // MIN_RETRY_RESIZE_INTERVAL_MS.
    static uint64_t RetryResizeDelay(uint64_t retryResizeInterval)
    {
        return std::max(retryResizeInterval, MIN_RETRY_RESIZE_INTERVAL_MS);
    }

    // Message and key of a resize status ("Cache.Size.Shrinking", ...); empty texts for Ok.
    static const std::pair<std::string, std::string>& GetResizeStatusMessage(CacheResizeStatus status);
    // Replaces the values of the listed settings whose full name an override has; adds nothing.
    static void OverrideSettings(Config::SettingList* settings, const Config::SettingList& overrides);

private:
    struct InFlightGetInfo
    {
        uint32_t pendingGets = 0;
        uint32_t invalidations = 0;
    };

    static const Logger& Log();
    // An enable or disable runs or waits to run.
    bool TransitionPending() const;
    void EnableCacheInTransition(CacheResetPolicy policy);
    void ApplyReportedLimits();

    struct LocationStatus
    {
        std::string message;
        std::string key;
    };

    void FlushAll(bool force);
    void OnGetCompleted(const FileId& file, uint32_t startCount, bool completed);
    std::vector<Block> PassThroughGet(GetRequest* request);
    template <class Method, class... Args> void Notify(Method method, Args&&... args);

    // Lifecycle and location
    CacheServices MakeServices();
    CacheOpenParams MakeOpenParams();
    void CreateCache();
    void HandleCacheLocation();
    void ResetLocation();
    bool ValidateCacheLocation(const std::string& path);
    bool CacheLocationSettingChanged() const;
    void HandleCacheRelocation();
    bool ValidateNewCacheFolderPath(const boost::filesystem::path& path);
    void SynchronizeCacheId();
    bool HandleUnrecoverableCache(CacheResetPolicy policy);
    void LogSizeInfo() const;
    void LogDiskUsage() const;
    void RegisterBackendLimitsListeners();
    void DeregisterBackendLimitsListeners();
    void SetLocationStatus(std::string message, std::string key);

    // Settings
    Config::SettingList RegisterSettingsOwner();
    void ApplySettings(const Config::SettingList& settings);
    void SetConfigList(const Config::SettingList& settings);
    void DeleteConfigList(const std::vector<std::string>& names);
    void SetSize(uint64_t bytes);

    std::shared_ptr<ActorRefBase> m_configManager;
    std::shared_ptr<ActorRefBase> m_backend;
    std::shared_ptr<ActorRefBase> m_scheduler;
    Config::SettingList m_overrides;
    std::unique_ptr<CacheFactoryBase> m_factory;
    BlockBufferAllocator* m_allocator;
    std::shared_ptr<Cache> m_engine;
    Event<bool> m_enabledHandlers;
    bool m_enabled = false;
    CacheResetPolicy m_resetPolicy;
    bool m_requireCacheDirExists;
    std::shared_ptr<ActorRefBase> m_fileStore;
    std::weak_ptr<ActorRefBase> m_observer;
    std::unique_ptr<CacheGuard> m_guard;
    std::shared_ptr<EventHandlerBase<unsigned int>> m_putLimitHandler;
    std::shared_ptr<EventHandlerBase<unsigned int>> m_getLimitHandler;
    // The scheduler's last reported limits while registered, applied to an engine enabled meanwhile.
    std::optional<uint32_t> m_reportedPutLimit;
    std::optional<uint32_t> m_reportedGetLimit;
    CacheSettings m_settings;
    LocationStatus m_locationStatus;
    bool m_resizeScheduled = false;
    bool m_invalidationProcessingScheduled = false;
    std::unique_ptr<Barrier> m_invalidations;
    std::unordered_map<FileId, InFlightGetInfo> m_inFlightGets;
    EventTracer* m_tracer = nullptr;
    std::unique_ptr<PeriodicCallHelper> m_pageIndexFlush;
};

} // namespace BlockStore
