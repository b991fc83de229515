// The lifecycle half of the data cache actor: start and stop, the engine object, enable and disable with
// recovery and recycling, the cache folder and its relocation, the cache id and the back end's limits.

#include <boost/filesystem/operations.hpp>

#include "Actors/ActorEventHandler.h"
#include "Actors/ActorState.h"
#include "Actors/Barrier.h"
#include "Actors/SingleOperation.h"
#include "BlockStore/Cache/CacheAdapter.h"
#include "BlockStore/Cache/CacheGuard.h"
#include "BlockStore/Cache/CacheInvalidator.h"
#include "BlockStore/Cache/CacheLocationExceptions.h"
#include "BlockStore/Cache/CacheTruncateRequest.h"
#include "BlockStore/Cache/CacheUpdater.h"
#include "BlockStore/Cache/Interfaces/DataCacheSettings.h"
#include "BlockStore/Cache/InvalidationRequest.h"
#include "BlockStore/Cache/PeriodicCallHelper.h"
#include "BlockStore/Cache/RetrieveRequest.h"
#include "BlockStore/Cache/UpdateRequest.h"
#include "BlockStore/Common/BlockBufferAllocator.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"
#include "Common/FileSystem/FileSystemUtils.h"
#include "Common/Utils/DataSizeFormatter.h"
#include "DevSupport/EventTracer.h"
#include "ObjectStore/Interfaces/StoreSchedulerEventSource.h"
#include "Platform/Platform.h"

namespace BlockStore
{

namespace
{
namespace fs = boost::filesystem;

std::string Size(uint64_t bytes)
{
    return DataSizeFormatter::Format(bytes, DataSizeFormatter::Binary);
}

std::string FullName(const char* key)
{
    return Config::Setting::ConstructFullName(Config::DATA_CACHE_TARGET, key);
}

// What a cache folder is made of: the page file, the bookkeeping database's folder and its files.
constexpr const char* CACHE_STORE_FILE = "store";
constexpr const char* CACHE_META_FOLDER = "meta";
constexpr const char* CACHE_META_FILES[] = {"data.mdb", "lock.mdb"};

// Removes a cache folder: only the parts a cache makes, then the folder itself, which must then be empty.
// Anything else in it stays, and so does the folder. Returns the first error.
boost::system::error_code RemoveCacheFolder(const fs::path& folder)
{
    boost::system::error_code error;
    auto removeIfThere = [&error](const fs::path& path)
    {
        boost::system::error_code status;
        if (error || !fs::exists(fs::symlink_status(path, status)))
            return;
        fs::remove(path, error);
    };
    removeIfThere(folder / CACHE_STORE_FILE);
    const fs::path meta = folder / CACHE_META_FOLDER;
    boost::system::error_code status;
    if (!error && fs::is_directory(fs::symlink_status(meta, status)))
        for (const char* file : CACHE_META_FILES)
            removeIfThere(meta / file);
    removeIfThere(meta);
    removeIfThere(folder);
    return error;
}
} // namespace

CacheAdapter::CacheAdapter(CacheAdapterParams params)
    : m_configManager(std::move(params.configManager)), m_backend(std::move(params.backend)),
      m_scheduler(std::move(params.scheduler)), m_overrides(std::move(params.overrides)),
      m_factory(std::move(params.factory)), m_allocator(params.allocator), m_resetPolicy(params.resetPolicy),
      m_requireCacheDirExists(params.requireCacheDirExists)
{
    if (!m_factory)
        VELOR_THROW(InvalidArgumentException("The data cache needs a cache factory."));
    if (!m_allocator)
        VELOR_THROW(InvalidArgumentException("The data cache needs the chain's block buffer allocator."));
}

CacheAdapter::~CacheAdapter() = default;

void CacheAdapter::OnStart()
{
    m_guard = std::make_unique<CacheGuard>(this);
    m_invalidations = std::make_unique<Barrier>(this);
    m_tracer = GetEventTracer("cache");
    Config::SettingList settings = RegisterSettingsOwner();
    OverrideSettings(&settings, m_overrides);
    const Config::Setting* persistence = Config::FindSetting(FullName("Persistence"), settings);
    CacheSettings record;
    record.pageSize = m_allocator->GetBlockSize() + BlockBufferAllocator::AUX_SIZE;
    record.inMemory =
        persistence && persistence->GetType() == Config::Setting::String && Config::GetString(*persistence) == "memory";
    record.enabled = false;
    record.uploadDelay = 0;
    record.scheduleUploadInterval = 0;
    record.pageIndexFlushInterval = 0;
    record.retryResizeInterval = 0;
    m_settings = record;
    ApplySettings(settings);
}

void CacheAdapter::OnStop()
{
    try
    {
        DisableCache(FlushPolicy::NoFlush);
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(Log(), "Failed to disable the data cache at stop: ", GetExceptionInnerWhat(e));
    }
    if (m_guard)
        m_guard->AwaitRemove();
    if (m_backend)
    {
        try
        {
            Await(GetCurrentPriority(), m_backend, &BlockStoreInvalidate::InjectDependencyActors,
                  std::weak_ptr<ActorRefBase>());
        }
        catch (const std::exception&)
        {
            // A stage below that takes no invalidation target has nothing to forget.
        }
    }
    m_pageIndexFlush.reset();
    m_engine.reset();
    m_fileStore.reset();
    CallableActorBase::OnStop();
}

void CacheAdapter::Start(std::shared_ptr<ActorRefBase> fileStore, std::weak_ptr<ActorRefBase> observer)
{
    m_fileStore = std::move(fileStore);
    m_observer = std::move(observer);
    HandleCacheLocation();
    if (!m_settings.inMemory)
        m_factory->ReconfigureLocation(m_settings.effectiveLocation);
    if (m_resetPolicy == CacheResetPolicy::ResetCache)
        LOG_WARNING(Log(), "Resetting Volmark Cache on start.");
    CreateCache();
    if (m_settings.enabled)
        EnableCache(m_resetPolicy);
    if (m_backend)
    {
        try
        {
            Await(GetCurrentPriority(), m_backend, &BlockStoreInvalidate::InjectDependencyActors, GetSelfWeak());
        }
        catch (const NotImplementedException&)
        {
            // A stage below without remote changes has no invalidations to report.
        }
    }
}

CacheServices CacheAdapter::MakeServices()
{
    CacheServices services;
    services.makeRetrieveRequest = [](CacheBase& engine, const RetrieveParams& params)
    { return std::make_unique<RetrieveRequest>(&engine, params); };
    services.makeUpdateRequest = [](CacheBase& engine, const UpdateParams& params, const BlockInterval& interval)
    { return std::make_unique<UpdateRequest>(&engine, params, interval); };
    services.makeTruncateRequest = [](CacheBase& engine, TruncateParams&& params)
    { return std::make_unique<CacheTruncateRequest>(&engine, std::move(params)); };
    services.makeUpdater = [](CacheBase& engine) { return std::make_shared<CacheUpdater>(&engine); };
    services.makeInvalidator = [this](CacheBase& engine, InvalidationScheduler* scheduler,
                                      InvalidationPersistenceBase* persistence) -> std::unique_ptr<CacheInvalidatorBase>
    {
        std::weak_ptr<ActorRefBase> self = GetSelfWeak();
        // The engine being opened: the one this actor holds now.
        std::weak_ptr<CacheBase> weakEngine = m_engine;
        return std::make_unique<CacheInvalidator>(
            scheduler, &engine.GetTransaction(), persistence, CacheInvalidator::DEFAULT_REQUESTS_LIMIT,
            [weakEngine, self] { return std::make_unique<InvalidationRequestFactory>(weakEngine, self); });
    };
    return services;
}

CacheOpenParams CacheAdapter::MakeOpenParams()
{
    CacheOpenParams params;
    params.updateHelper = this;
    params.upgradeHelper = this;
    params.fileNodeUpdater = this;
    params.resizeHelper = this;
    params.invalidationScheduler = this;
    return params;
}

void CacheAdapter::CreateCache()
{
    if (m_settings.GetPageCount() == 0)
        VELOR_THROW(InvalidArgumentException("Cache size cannot be set to zero."));
    // Closed by an awaited call here, never by the destructor (a close may wait for write-back).
    if (m_engine && m_engine->IsOpen())
        m_engine->Close();
    m_engine.reset();
    m_engine = m_factory->Create(m_backend, m_settings, m_tracer, this, m_allocator, MakeServices());
}

bool CacheAdapter::TransitionPending() const
{
    return m_guard && m_guard->GetTransition().Started();
}

void CacheAdapter::EnableCache(CacheResetPolicy policy)
{
    // A transition that runs or waits may change the state: the answer is the state once it has ended.
    if (IsActive() && !TransitionPending())
    {
        LOG_INFO(Log(), "Cache already enabled.");
        return;
    }
    EnableCacheInTransition(policy);
    ApplyReportedLimits();
    // The engine asks for processing while it opens, before the cache is active, when the request is
    // dropped: the invalidations an earlier run left pending are taken up now.
    if (IsActive())
        ScheduleInvalidationProcessing(std::chrono::milliseconds(0));
}

void CacheAdapter::EnableCacheInTransition(CacheResetPolicy policy)
{
    CacheStateTransitionGuard transition(*m_guard);
    if (IsActive())
    {
        LOG_INFO(Log(), "Cache already enabled.");
        return;
    }
    if (!m_engine)
        CreateCache();
    if (!m_engine->Open(m_settings, MakeOpenParams(), policy == CacheResetPolicy::ResetCache))
    {
        LOG_WARNING(Log(), "Cache could not be recovered! Trying to recycle...");
        if (!HandleUnrecoverableCache(policy))
        {
            LOG_FATAL(Log(), "Cache could not be recovered, nor recycled!");
            return;
        }
    }
    HandleCacheRelocation();
    if (!m_engine->IsOpen())
    {
        // The relocated cache could not be opened in its new folder: the cache stays off rather than
        // serve calls with a closed engine.
        LOG_FATAL(Log(), "Cache could not be opened after its relocation.");
        return;
    }
    SynchronizeCacheId();
    m_enabled = true;
    LOG_NOTICE(Log(), "Cache enabled.");
    LogSizeInfo();
    LogDiskUsage();
    RegisterBackendLimitsListeners();
    m_enabledHandlers(true);
    m_pageIndexFlush.reset();
    if (m_settings.pageIndexFlushInterval > 0)
    {
        std::shared_ptr<Cache> engine = m_engine;
        m_pageIndexFlush = std::make_unique<PeriodicCallHelper>(static_cast<int64_t>(m_settings.pageIndexFlushInterval),
                                                                [engine] { engine->FlushPageIndex(); });
        m_pageIndexFlush->Start();
    }
}

void CacheAdapter::ApplyReportedLimits()
{
    // The scheduler answers a registration with its current limits, which reach the actor while the
    // enable still runs and are refused then: the engine gets them once the transition is over.
    if (!IsActive())
        return;
    if (m_reportedPutLimit)
        m_engine->SetBackendPutLimit(*m_reportedPutLimit);
    if (m_reportedGetLimit)
        m_engine->SetBackendGetLimit(*m_reportedGetLimit);
}

bool CacheAdapter::HandleUnrecoverableCache(CacheResetPolicy policy)
{
    LOG_ERROR(Log(), "Failed to enable the cache.");
    m_engine->MarkAsCorrupted("Cache could not be recovered and needs to be recycled.");
    CreateCache();
    return m_engine->Open(m_settings, MakeOpenParams(), policy == CacheResetPolicy::ResetCache);
}

void CacheAdapter::DisableCache(FlushPolicy policy)
{
    if (!IsActive() && !TransitionPending())
        return;
    CacheStateTransitionGuard transition(*m_guard);
    // A disable that ran meanwhile has closed the engine already.
    if (!IsActive())
        return;
    if (policy != FlushPolicy::NoFlush)
        m_engine->FlushAll();
    m_pageIndexFlush.reset();
    m_engine->Close();
    m_enabled = false;
    LOG_WARNING(Log(), "Cache disabled.");
    DeregisterBackendLimitsListeners();
    m_enabledHandlers(false);
}

// Location

void CacheAdapter::HandleCacheLocation()
{
    if (m_resetPolicy == CacheResetPolicy::ResetLocation)
    {
        ResetLocation();
        return;
    }
    const std::string& effective = m_settings.effectiveLocation;
    if (!ValidateCacheLocation(effective))
        VELOR_THROW(CacheLocationUnreachableException(
            "The cache location " + effective +
            " does not exist or has no write permissions. If you are using an external drive for your Velor cache, "
            "make sure it is connected and try again."));
    if (effective.empty() || CacheLocationSettingChanged() || !m_requireCacheDirExists)
        return;
    const fs::path path = m_factory->ConstructCachePath(effective);
    boost::system::error_code error;
    if (!fs::is_directory(path, error))
    {
        const std::string message = "Missing cache dir at location: " + path.string();
        LOG_WARNING(Log(), message);
        VELOR_THROW(CacheDirMissingException(message));
    }
}

void CacheAdapter::ResetLocation()
{
    DeleteConfigList({FullName("Location")});
    if (!ValidateCacheLocation(m_settings.effectiveLocation))
        DeleteConfigList({FullName("LocationEffective")});
}

void CacheAdapter::SetLocationStatus(std::string message, std::string key)
{
    m_locationStatus.message = std::move(message);
    m_locationStatus.key = std::move(key);
}

bool CacheAdapter::ValidateCacheLocation(const std::string& path)
{
    if (path.empty())
        return true;
    boost::system::error_code error;
    if (fs::is_directory(path, error))
    {
        if (IsWritableDirectory(path))
            return true;
        SetLocationStatus("The user specified cache location is not writable.", "Cache.Location.ReadOnly");
    }
    else
    {
        SetLocationStatus("The user specified cache location " + path +
                              " does not exist. Specify an existing location and try again.",
                          "Cache.Location.NotFound");
    }
    LOG_WARNING(Log(), m_locationStatus.message);
    return false;
}

bool CacheAdapter::CacheLocationSettingChanged() const
{
    const std::string location = fs::path(m_settings.location).lexically_normal().string();
    const std::string effective = fs::path(m_settings.effectiveLocation).lexically_normal().string();
    return !Platform::IsSamePath(location, effective);
}

void CacheAdapter::HandleCacheRelocation()
{
    if (!m_configManager || !CacheLocationSettingChanged())
        return;
    if (m_engine->GetCachePerformance().dirtyBytes != 0)
    {
        SetLocationStatus("Cannot change cache location with dirty data.", "Cache.Location.DirtyData");
        LOG_NOTICE(Log(), m_locationStatus.message);
        return;
    }
    const std::string location = m_settings.location;
    if (!ValidateCacheLocation(location))
        return;
    LOG_NOTICE(Log(), "Performing cache relocation");
    // Whatever happens below, the engine this actor then holds is open at the end (an open one stays).
    struct Reopen
    {
        CacheAdapter& adapter;
        ~Reopen()
        {
            try
            {
                if (adapter.m_engine)
                    adapter.m_engine->Open(adapter.m_settings, adapter.MakeOpenParams(), false);
            }
            catch (const std::exception& e)
            {
                LOG_ERROR(Log(), "Failed to open the cache after its relocation: ", GetExceptionInnerWhat(e));
            }
        }
    } reopen{*this};
    const fs::path newPath = m_factory->ConstructCachePath(location);
    const fs::path oldPath = m_factory->GetCachePath();
    if (newPath == oldPath)
    {
        SetConfigList({Config::Setting(FullName("LocationEffective"), location)});
        LOG_DEBUG(Log(), "Setting the default cache location explicitly");
        return;
    }
    if (!ValidateNewCacheFolderPath(newPath))
        return;
    m_factory->ReconfigureLocation(location);
    CreateCache();
    SetConfigList({Config::Setting(FullName("LocationEffective"), location)});
    if (const boost::system::error_code error = RemoveCacheFolder(oldPath))
        LOG_WARNING(Log(), "Error while removing old cache folder: ", error.message());
}

bool CacheAdapter::ValidateNewCacheFolderPath(const fs::path& path)
{
    boost::system::error_code status;
    if (!fs::exists(fs::symlink_status(path, status)))
        return true;
    if (const boost::system::error_code error = RemoveCacheFolder(path))
    {
        SetLocationStatus("Unable to clean up and use the new cache location.\nProblem deleting folder " +
                              path.string() + "\nSystem error: " + error.message(),
                          "Cache.Location.Occupied");
        LOG_WARNING(Log(), m_locationStatus.message);
        return false;
    }
    LOG_NOTICE(Log(), "Cleaned up old cache from ", path, " .");
    return true;
}

void CacheAdapter::SynchronizeCacheId()
{
    const std::string id = m_engine->GetCacheId();
    if (id == m_settings.id)
        return;
    SetConfigList({Config::Setting(FullName("Id"), id)});
    // Kept in step without a configuration manager too, so that the next open of this actor's engine
    // finds its own id.
    m_settings.id = id;
}

void CacheAdapter::LogSizeInfo() const
{
    LOG_NOTICE(Log(), "Configured size: ", Size(m_settings.size),
               ", running with effective size: ", Size(m_engine->GetConfiguredCapacity()),
               " and with size on disk: ", Size(m_engine->GetConsumedCapacity()));
}

void CacheAdapter::LogDiskUsage() const
{
    if (m_settings.inMemory)
        return;
    uint64_t available = 0, total = 0;
    if (AvailableSpace(&available, &total))
        LOG_NOTICE(Log(), "Available disk space: ", Size(available), " / ", Size(total));
}

void CacheAdapter::RegisterBackendLimitsListeners()
{
    if (!m_scheduler || m_scheduler->GetState() != ActorState::RUNNING)
        return;
    m_putLimitHandler = MakeActorEventHandler(GetSelfWeak(), &CacheControl::OnPutLimitChanged);
    Await(GetCurrentPriority(), m_scheduler, &StoreSchedulerEventSource::RegisterForPutLimitChange, m_putLimitHandler);
    m_getLimitHandler = MakeActorEventHandler(GetSelfWeak(), &CacheControl::OnGetLimitChanged);
    Await(GetCurrentPriority(), m_scheduler, &StoreSchedulerEventSource::RegisterForGetLimitChange, m_getLimitHandler);
}

void CacheAdapter::DeregisterBackendLimitsListeners()
{
    if (!m_scheduler || m_scheduler->GetState() != ActorState::RUNNING)
        return;
    if (std::shared_ptr<EventHandlerBase<unsigned int>> handler = std::move(m_putLimitHandler))
        Await(GetCurrentPriority(), m_scheduler, &StoreSchedulerEventSource::DeregisterForPutLimitChange, handler);
    if (std::shared_ptr<EventHandlerBase<unsigned int>> handler = std::move(m_getLimitHandler))
        Await(GetCurrentPriority(), m_scheduler, &StoreSchedulerEventSource::DeregisterForGetLimitChange, handler);
    m_reportedPutLimit.reset();
    m_reportedGetLimit.reset();
}

} // namespace BlockStore
