// FileSystemActor: construction, start and stop, the observer registrations, and the small queries the actor
// answers itself or forwards to one collaborator.

#include "FileSystem/Client/FileSystemActor.h"

#include "Actors/AsyncMethodThrottler.h"
#include "Actors/ExecuteGuarded.h"
#include "BlockStore/Cache/CacheControl.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Path/FsConstants.h"
#include "Common/Path/FsUtils.h"
#include "Common/Profile/ProfileScope.h"
#include "ConfigManager/UserCryptoConfig.h"
#include "Crypto/AESCrypto.h"
#include "FileStore/FileStore/FileStoreBase.h"
#include "FileSystem/Auth/V6/SessionInfoProvider.h"
#include "FileSystem/Client/Audit/AuditDirCryptoKeys.h"
#include "FileSystem/Client/Audit/AuditShare.h"
#include "FileSystem/Client/DirtyPathsCache.h"
#include "FileSystem/Client/FileLayoutManagerFactory.h"
#include "FileSystem/Client/FileMetadataTemplate/ProviderCommon.h"
#include "FileSystem/Client/FileSystemExceptions.h"
#include "FileSystem/Client/FileSystemHelper.h"
#include "FileSystem/Client/FileSystemProcedures.h"
#include "FileSystem/Client/Helpers/DirEntryListing.h"
#include "FileSystem/Client/Helpers/KeyFilters.h"
#include "FileSystem/Client/Helpers/LastFileIdV3.h"
#include "FileSystem/Client/INodeRef.h"
#include "FileSystem/Client/PathManager.h"
#include "FileSystem/Client/ReadOnly/FileSystemAccessModeHelper.h"
#include "FileSystem/Client/SharesNotificationHandler.h"
#include "FileSystem/Client/Unix/UnixFsPlatformHelper.h"
#include "FileSystem/Client/V4/SharesNotificationHandlerV4.h"
#include "KeyStore/Common/KeyRangeQuery.h"
#include "KeyStore/V3/VersionedKeyStore/KeyStoreControl.h"
#include "MetaStore/Common/SharedInterfaces.h"
#include "MetaStore/MetaStore/MetaStoreCacheControl.h"
#include "MetaStore/MetaStore/MetaStoreInterfaces.h"
#include "Metadata/AttributeVisibility.h"
#include "Metadata/DataStream/DataStreamWriter.h"
#include "Metadata/FileAttributeKvHelperWrapper.h"
#include "Metadata/FileAttributeManager.h"
#include "Metadata/FileLayout/LayoutKvHelperBase.h"
#include "Metadata/FileSystemConflicts.h"
#include "Metadata/FileSystemManager.h"
#include "Metadata/FileSystemStoredProcs.h"
#include "Metadata/FsCryptoContext.h"
#include "Metadata/KvHelpers/BasicTypesKvHelper.h"
#include "Metadata/KvHelpers/FileMetadataKvHelper.h"
#include "Metadata/KvHelpers/NodeKvHelper.h"
#include "Metadata/KvHelpers/RangeKvHelper.h"
#include "Metadata/KvHelpers/StatsKvHelper.h"
#include "Metadata/RawFileSystemManagerCommon.h"
#include "Metadata/V10/FileSystemManager.h"
#include "Metadata/V4/FileSystemConflicts.h"
#include "Metadata/V4/FileSystemManager.h"
#include "Metadata/VersionFileIdGenerator.h"
#include "Platform/Platform.h"

namespace
{
constexpr MessagePriority DATA_PRIORITY = MessagePriority::High;

// The volmark formats this actor serves: V4 and later (the older formats have no store of their own in
// this build, and their metadata store actors are not part of it).
void CheckServedVersion(VolmarkVersion version)
{
    if (version < VolmarkV4 || version > VolmarkVersionMax)
        VELOR_THROW(VolmarkVersionException("Unsupported volmark version"), version);
}

// The actor's reference as a member of the actor may hold it: the actor's reference owns the actor, so a
// strong one kept by the actor would keep it alive for ever. Messages told once the actor is gone are
// dropped (only the actor itself tells through it, and only while it runs).
class WeakSelfRef : public ActorRefBase
{
public:
    explicit WeakSelfRef(std::weak_ptr<ActorRefBase> self) : m_self(std::move(self)) {}

    void Tell(std::unique_ptr<Message> message, ActorHostBase* sender) override
    {
        if (const auto self = m_self.lock())
            self->Tell(std::move(message), sender);
    }
    std::string GetName() const override
    {
        const auto self = m_self.lock();
        return self ? self->GetName() : std::string(FileSystemActor::FILE_SYSTEM_ACTOR_NAME);
    }
    ActorState GetState() const override
    {
        const auto self = m_self.lock();
        return self ? self->GetState() : ActorState::STOPPED;
    }

private:
    std::weak_ptr<ActorRefBase> m_self;
};
} // namespace

FileSystemActor::NamespaceChange::NamespaceChange(FileSystemActor* actor) : m_actor(actor)
{
    m_actor->m_namespaceMutex->AwaitLock();
}

FileSystemActor::NamespaceChange::~NamespaceChange()
{
    m_actor->m_reachedNodes.Clear();
    m_actor->m_namespaceMutex->Unlock();
}

FileSystemActor::FileSystemActor(const FileSystemContext& context, const FileSystemParams& params,
                                 const std::vector<ShareAccess>& shares, const Config::SettingList& settings)
    : m_metaStore(context.keyStore), m_staleMetadataSource(context.keyStoreSynchronizer),
      m_synchronizer(context.keyStoreSynchronizer), m_fileStore(context.fileStore), m_sessionInfo(context.userSession),
      m_idService(context.idService), m_httpObjectStore(context.objectStoreScheduler),
      m_configManager(context.configManager), m_snapshotId(context.snapshotId), m_components(context.components),
      m_hostOS(context.hostOS), m_params(params), m_initialSettings(settings),
      m_telemetryClient(context.telemetryClient)
{
    CheckServedVersion(m_params.version);
    if (!m_components)
        m_components = std::make_shared<FileSystemComponentFactory>();
    const VolmarkVersion version = m_params.version;
    m_basicTypes = BasicTypesKvHelperBase::CreateHelper(MakeKeyStackVersion(version));
    m_locking = m_components->CreateLockingAdapter(context.fileLockingClient, version);
    m_singleOperation = std::make_unique<SingleOperation>(this);
    m_namespaceMutex = std::make_unique<Mutex>(this);
    m_mountOptions.windowsPermissions = true;
    m_mountOptions.fileLocking = true;
    m_mountOptions.mountType = MountOptions::Smb;
    m_accessMode = BuildAccessModeHelper(context.accessMode);
    m_prefetcherConfig = context.prefetcherConfig;

    m_crypto = std::make_unique<FsCryptoContext>(version, shares, std::make_unique<AESCrypto>(),
                                                 FsCryptoContext::DefaultCacheSize);
    m_metadataKv = FileMetadataKvHelperBase::CreateHelper(version);
    m_attributeKv =
        std::make_unique<FileAttributeKvHelperWrapper>(version, m_crypto.get(), BuildDataStreamReader(version));
    m_nodeKv = NodeKvHelper::CreateHelper(version);
    CreateRawFileSystemManager();
    CreateConflictsManager();
    m_attributes = std::make_unique<FileAttributeManager>(
        this, m_attributeKv.get(), std::make_unique<DefaultSystemVisibilityProvider>(), BuildDataStreamReader(version),
        BuildDataStreamWriter(version), m_params.nodeId);
    CreateFileSystemManager();
    m_crypto->SetFileSystemManager(m_raw.get());

    PathResolverContext resolverContext;
    resolverContext.version = version;
    resolverContext.snapshotId = m_snapshotId;
    resolverContext.manager = m_manager.get();
    resolverContext.shares = shares;
    m_paths = std::make_unique<PathManager>(resolverContext, false);

    if (context.dataCache)
    {
        std::shared_ptr<ActorRefBase> dataCache = context.dataCache;
        m_dirtyPaths = std::make_unique<DirtyPathsCache>(
            this, m_paths.get(), m_manager.get(),
            [this, dataCache]
            {
                const std::set<FileId> dirty =
                    Await(GetCurrentPriority(), dataCache, &BlockStore::CacheControl::GetDirtyObjects);
                return DirtyPathsCache::DirtyObjects(dirty.begin(), dirty.end());
            });
    }

    FileSystemComponentFactory::PinningParams pinning;
    pinning.version = version;
    pinning.configManager = m_configManager;
    pinning.paths = m_paths.get();
    pinning.nodeKv = m_nodeKv;
    pinning.fileSystem = this;
    pinning.metaStore = m_metaStore;
    m_pinning = m_components->CreatePinningManager(pinning);
    m_preHydration = m_components->CreatePreHydrationManager();
    m_platformHelper = std::make_unique<UnixFsPlatformHelper>(m_attributes.get());
    CreateSharesNotificationHandler();
    m_helper = std::make_unique<FileSystemHelper>(m_paths.get(), m_manager.get(), &m_logger);

    m_layoutKv = ObjectLayout::LayoutKvHelperBase::CreateHelper(version);
    m_layout = CreateFileLayoutManager(m_metaStore, MessagePriority::Normal, m_layoutKv.get(), version);

    FileMetadataTemplateProviderCommon::Params templates;
    templates.owner = this;
    templates.internal = this;
    templates.crypto = m_crypto.get();
    templates.attributes = m_attributes.get();
    templates.layout = m_layout.get();
    templates.namespaceManager = m_manager.get();
    templates.paths = m_paths.get();
    templates.metaStore = m_metaStore;
    templates.snapshotId = m_snapshotId;
    m_templates = FileMetadataTemplateProviderBuilder::Build(std::move(templates), version);

    m_mountOptions.accessMode = static_cast<uint8_t>(m_accessMode->GetFileSystemAccessMode());
    if (version >= VolmarkV11)
        m_inodes = std::make_unique<INodeRefCounter>(this);
    else
        m_inodes = std::make_unique<INodeRefOne>();
}

FileSystemActor::~FileSystemActor() = default;

MetaStoreIndexBuilder FileSystemActor::GetPathIndexFunc(VolmarkVersion version)
{
    std::shared_ptr<const NodeKvHelper> kv = NodeKvHelper::CreateHelper(version);
    return MetaStoreIndexBuilder{[kv](const ConstTuple& key) { return NodeKvHelper::BwdBase::CheckKey(key); },
                                 [kv](const ConstKeyValue& record) { return kv->Fwd().ToBwdKeyValue(record); }};
}

std::unique_ptr<FileSystemAccessModeHelper> FileSystemActor::BuildAccessModeHelper(FileSystemAccessMode mode)
{
    FileSystemAccessModeHelper::Interface callbacks;
    // An engine without a data cache has no backend writes to switch: the step counts as done.
    callbacks.enableBackendWrites = [this]
    {
        if (auto dataCache = FindActor(DATA_CACHE_ACTOR_NAME))
            Await(GetCurrentPriority(), dataCache, &BlockStore::CacheControl::EnableBackendWrites);
    };
    callbacks.disableBackendWrites = [this]
    {
        if (auto dataCache = FindActor(DATA_CACHE_ACTOR_NAME))
            Await(GetCurrentPriority(), dataCache, &BlockStore::CacheControl::DisableBackendWrites);
    };
    callbacks.syncMetadata = [this] { SyncMetadata(); };
    callbacks.logger = &m_logger;
    return std::make_unique<FileSystemAccessModeHelper>(mode, callbacks);
}

void FileSystemActor::CreateRawFileSystemManager()
{
    m_raw = std::make_unique<RawFileSystemManagerCommon>(this, m_nodeKv.get(), m_params.version >= VolmarkV11);
}

void FileSystemActor::CreateConflictsManager()
{
    if (m_params.version == VolmarkV4)
        m_conflicts = std::make_unique<V4::FileSystemConflicts>(m_crypto.get(), m_nodeKv.get());
    else
        m_conflicts = std::make_unique<FileSystemConflicts>(m_crypto.get(), m_nodeKv.get());
}

void FileSystemActor::CreateFileSystemManager()
{
    const VolmarkVersion version = m_params.version;
    DirReaderCommon::Params reader;
    reader.snapshotId = m_snapshotId;
    reader.nodeId = m_params.nodeId;
    reader.cryptoContext = m_crypto.get();
    reader.metadataHelper = m_metadataKv.get();
    reader.attributeHelper = m_attributeKv.get();
    reader.fileSystem = this;
    reader.rawManager = m_raw.get();
    reader.nodeHelper = m_nodeKv.get();
    reader.metaStore = this;

    FileSystemManagerParams params;
    params.version = version;
    params.store = this;
    params.metaStore = this;
    params.nodeId = m_params.nodeId;
    params.snapshotId = m_snapshotId;
    params.crypto = m_crypto.get();
    params.nodeKv = m_nodeKv.get();
    params.attrKv = m_attributeKv.get();
    params.dirReader = CreateDirReader(version, reader);
    if (version == VolmarkV4)
        m_manager = std::make_unique<V4::FileSystemManager>(std::move(params));
    else if (version <= VolmarkV10)
        m_manager = std::make_unique<V10::FileSystemManager>(std::move(params));
    else
        m_manager = std::make_unique<FileSystemManager>(std::move(params));
}

void FileSystemActor::CreateSharesNotificationHandler()
{
    if (m_params.version <= VolmarkV4)
        m_sharesHandler = std::make_unique<V4::SharesNotificationHandler>(this, m_paths.get(), m_pinning.get(),
                                                                          m_hostOS.get(), this, &m_mountOptions);
    else
        m_sharesHandler = std::make_unique<SharesNotificationHandler>(this, m_paths.get(), m_pinning.get(),
                                                                      m_hostOS.get(), &m_mountOptions);
}

std::shared_ptr<ActorRefBase> FileSystemActor::Self() const
{
    return GetSelfWeak().lock();
}

std::shared_ptr<ActorRefBase> FileSystemActor::FindActor(const std::string& name) const
{
    return GetActorFor(name);
}

void FileSystemActor::TellHost(const std::function<void(HostOS&)>& call) const
{
    if (m_hostOS)
        call(*m_hostOS);
}

// ---- start and stop --------------------------------------------------------------------------------------

void FileSystemActor::OnStart()
{
    m_prefetcherConfig.Validate();
    SecureString configKey;
    if (m_sessionInfo)
    {
        const std::shared_ptr<UserCryptoConfig> crypto =
            Await(GetCurrentPriority(), m_sessionInfo, &Auth::V6::SessionInfoProvider::GetLoggedInUserCrypto);
        if (crypto)
            configKey = crypto->GetConfigKey();
    }
    if (m_idService)
        m_loginEnvironment = Await(GetCurrentPriority(), m_idService, &Auth::IdService::GetLoginEnvironment);
    m_directLinks = m_components->CreateDirectLinkGenerator(configKey, m_loginEnvironment, m_paths.get());
    m_entryFinder = m_components->CreateFsEntryFinder(
        // A bare id reaches its entry through its link (from V11 on, the node's first link).
        configKey, [this](const FileId& id) { return GetEntryById(FileContext(LinkOf(id), id)); },
        [this](const path& p) { return GetEntry(p, GetFlags::None); }, m_paths.get());
    std::fill(configKey.begin(), configKey.end(), '\0');
    configKey.clear();

    RegisterStoredProcedures();
    if (m_initialSettings.empty() && m_configManager)
        ApplySettings(Await(GetCurrentPriority(), m_configManager, &ConfigManagerBase::RegisterActorForTargets,
                            std::string(FILE_SYSTEM_ACTOR_NAME),
                            std::vector<std::string>{CONFIG_TARGET, VOLMARK_CONFIG_TARGET}));
    else
        ApplySettings(m_initialSettings);

    // The throttler sends to the actor itself through a reference that does not own it.
    m_remoteUpdates = std::make_unique<AsyncMethodThrottler<KeyStoreChangeProcessor, Updates>>(
        this, std::make_shared<WeakSelfRef>(GetSelfWeak()), &KeyStoreChangeProcessor::FireRemoteUpdate, 1);
    m_notifications = m_components->CreateNotifications(this, m_hostOS.get());
    m_notifications->SetEnabled(false);
    LOG_INFO(m_logger, "Volmark running in full encryption mode");

    m_helper->SetFsSizeData(static_cast<int64_t>(GetValueFromKey(StatsKvHelperBase::CreateFsSizeKey())));
    m_helper->SetFsSizeEntries(static_cast<int64_t>(GetValueFromKey(StatsKvHelperBase::CreateFsEntriesKey())));
    m_helper->SetFsSizeStorage(static_cast<int64_t>(GetValueFromKey(StatsKvHelperBase::CreateUsedStorageKey())));
    m_helper->SetFsExternalFilesSize(
        static_cast<int64_t>(GetValueFromKey(StatsKvHelperBase::CreateExternalFileSizeKey())));
    m_helper->SetFsExternalFilesCount(
        static_cast<int64_t>(GetValueFromKey(StatsKvHelperBase::CreateExternalFileCountKey())));

    FileSystemComponentFactory::ExternalFilesParams external;
    external.logger = &m_logger;
    external.store = this;
    external.idService = m_idService;
    external.configManager = m_configManager;
    external.httpObjectStore = m_httpObjectStore;
    m_externalCreator = m_components->CreateExternalFilesCreator(external);
    m_externalHelper =
        m_components->CreateExternalFileSystemHelper(m_params.version, m_layout.get(), this, m_helper.get());

    m_idGenerator = CreateFileIdGenerator();
    m_manager->Start(m_idGenerator.get());

    RegisterHeartbeatObserver();
    RegisterPrefetchers(m_prefetcherConfig);
    RegisterForRemoteUpdates();
    RegisterForMetaStoreEviction();
    RegisterForConflicts();
    RegisterPinnedRanges();
    RegisterStaleMetadataObserver();
    RegisterMetaStoreDropCacheObserver();
    CheckRootPointSafe(m_mountOptions.rootPoint);
    m_locking->Initialize(GetSelfWeak());
    m_lockAudit = m_components->CreateLockAudit(m_locking.get(), m_telemetryClient, m_paths.get());

    m_paths->ResetShares(AddAuditShare(m_params.version, &m_logger, m_auditKeys, m_paths->GetShares()));
    SchedulePathCacheInvalidation();

    UserActivityContext activity;
    activity.version = m_params.version;
    activity.metaStore = m_metaStore;
    if (m_sessionInfo)
        activity.principal =
            Await(GetCurrentPriority(), m_sessionInfo, &Auth::V6::SessionInfoProvider::GetLoggedInUser);
    activity.nodeId = m_params.nodeId;
    m_activityTracker = m_components->CreateActivityTracker(activity);
    if (m_params.version >= VolmarkV7)
        m_maxAttributeSize = Platform::GetMaxAttrSize();
    m_started = true;
}

void FileSystemActor::OnStop()
{
    // Each step on its own: a failing one is logged and skips none of the others. A flush that fails leaves
    // changes unwritten, which an operator must hear of.
    ExecuteGuarded([this] { Flush(); },
                   [this](const std::string& text) { LOG_ERROR(m_logger, "The flush at stop failed: ", text); },
                   ExceptionDetails::Detailed);
    ExecuteSafe([this] { DeregisterForMetaStoreEviction(); });
    ExecuteSafe([this] { DeregisterForRemoteUpdates(); });
    ExecuteSafe([this] { DeregisterForConflicts(); });
    ExecuteSafe([this] { DeregisterStaleMetadataObserver(); });
    ExecuteSafe([this] { DeregisterMetaStoreDropCacheObserver(); });
    ExecuteSafe([this] { DeregisterHeartbeatObserver(); });
    ExecuteSafe(
        [this]
        {
            if (!m_remoteUpdates)
                return;
            m_remoteUpdates->SetStopped(true);
            m_remoteUpdates->ClearQueue();
        });
    ExecuteSafe(
        [this]
        {
            if (m_notifications)
                m_notifications->Stop();
        });
    ExecuteSafe(
        [this]
        {
            if (m_started)
                m_manager->Stop();
        });
    ExecuteSafe([this] { m_singleOperation->AwaitStop(); });
    CallableActorBase::OnStop();
}

void FileSystemActor::RegisterStoredProcedures() const
{
    if (!IsLive())
        return;
    for (auto& [name, procedure] : FileSystemReadOnlyProcedures(m_params.version, m_nodeKv, true))
        Await(GetCurrentPriority(), m_metaStore, &MetaStoreProcControl::RegisterReadOnlyProcedure, name, procedure);
}

uint64_t FileSystemActor::GetValueFromKey(const Tuple& key) const
{
    auto iterator =
        Await(GetCurrentPriority(), m_metaStore, &TupleKeyStore::GetIterator, KeyRangeQuery::MakeSingleton(key));
    if (!iterator->IsValid())
        return 0;
    unsigned long long value = 0;
    m_basicTypes->ParseValue(iterator->GetValue(), &value);
    return value;
}

std::unique_ptr<VersionFileIdGenerator> FileSystemActor::CreateFileIdGenerator()
{
    std::vector<std::pair<FileIdEntry, FileId>> preassigned;
    preassigned.emplace_back(FileIdEntry(FsConstants::GetRootId(), AuditDir::NAME), FsConstants::GetAuditDirId());
    return std::make_unique<VersionFileIdGenerator>(this, m_params.nodeId, HintNextFileId(m_params.nodeId),
                                                    std::move(preassigned));
}

std::optional<Version> FileSystemActor::HintNextFileId(NodeId node) const
{
    if (m_params.version <= VolmarkV3)
    {
        // The V3 layout keeps no next-file-id record: the generator continues after the node's last id.
        std::optional<FileId> last;
        try
        {
            last = FileSystemHelpers::FindLastFileIdV3(
                node, [this](uint8_t space, const TupleRange& range)
                { return Await(GetCurrentPriority(), m_metaStore, &V3::KeyStoreControl::GetLastKey, space, range); });
        }
        catch (const NotImplementedException&)
        {
            return std::nullopt;
        }
        if (!last)
            return std::nullopt;
        return Version(node, last->GetVersion().GetValue() + 1);
    }
    RefreshNextFileId(node);
    return std::nullopt;
}

void FileSystemActor::RefreshNextFileId(NodeId node) const
{
    const Tuple key = Tuple::Make(uint8_t(0), uint8_t(5), node.value);
    Await(GetCurrentPriority(), m_metaStore, &MetaStoreCacheControl::RefreshRange, TupleRange(key, key));
}

void FileSystemActor::RegisterHeartbeatObserver()
{
    if (auto session = FindActor(SERVER_SESSION_ACTOR_NAME))
    {
        Await(GetCurrentPriority(), session, &Heartbeat::RegisterObserver, Self());
        m_heartbeatRegistered = true;
    }
}

void FileSystemActor::DeregisterHeartbeatObserver()
{
    if (!m_heartbeatRegistered)
        return;
    m_heartbeatRegistered = false;
    if (auto session = FindActor(SERVER_SESSION_ACTOR_NAME))
        Await(GetCurrentPriority(), session, &Heartbeat::DeregisterObserver, Self());
}

void FileSystemActor::RegisterPrefetchers(const FileSystemPrefetcherConfig& config) const
{
    if (!IsLive())
        return;
    for (const auto& builder :
         FileSystemRequestBuilders::GetRequestBuilders(m_params.version, m_nodeKv, config.requestLimits))
        Await(GetCurrentPriority(), m_metaStore, &MetaStoreCacheControl::RegisterRequestBuilder,
              MetaStoreRequestBuilder(builder));
    for (auto& prefetcher : FileSystemPrefetchers::GetPrefetchers(m_nodeKv, config.prefetcherLimits))
        Await(GetCurrentPriority(), m_metaStore, &MetaStoreCacheControl::RegisterPrefetcher, std::move(prefetcher));
}

void FileSystemActor::RegisterForRemoteUpdates()
{
    if (!IsLive())
        return;
    for (const MetaStoreNotificationFilter& filter : {m_manager->GetNotificationFilter()})
        m_remoteUpdateRegistrations.push_back(Await(GetCurrentPriority(), m_metaStore,
                                                    &MetaStoreObservable::RegisterObserver, filter, Self(),
                                                    MetaStoreObservable::CachedKeys));
}

void FileSystemActor::DeregisterForRemoteUpdates()
{
    if (!IsLive())
        return;
    std::vector<uint32_t> registrations;
    registrations.swap(m_remoteUpdateRegistrations);
    for (uint32_t id : registrations)
        Await(GetCurrentPriority(), m_metaStore, &MetaStoreObservable::DeregisterObserver, id);
}

void FileSystemActor::RegisterForMetaStoreEviction()
{
    std::function<bool(const TupleRange&)> filter = FileSystemHelpers::MakeEvictionFilter(m_nodeKv);
    m_evictionRegistration =
        Await(GetCurrentPriority(), m_metaStore, &MetaStoreEvictionControl::RegisterEvictionObserver, filter, Self());
}

void FileSystemActor::DeregisterForMetaStoreEviction()
{
    if (m_evictionRegistration == 0)
        return;
    const uint32_t id = m_evictionRegistration;
    m_evictionRegistration = 0;
    Await(GetCurrentPriority(), m_metaStore, &MetaStoreEvictionControl::DeregisterEvictionObserver, id);
}

void FileSystemActor::RegisterForConflicts()
{
    if (!IsLive())
        return;
    ConflictKeyFilter filter = FileSystemHelpers::MakeConflictResolutionFilter(m_nodeKv);
    m_conflictsRegistration =
        Await(GetCurrentPriority(), m_metaStore, &ConflictResolvable::RegisterResolutionStrategy, filter, Self());
}

void FileSystemActor::DeregisterForConflicts()
{
    // Removed whatever the id: the store forgets an id it never gave.
    if (!IsLive())
        return;
    const uint32_t id = m_conflictsRegistration;
    m_conflictsRegistration = 0;
    Await(GetCurrentPriority(), m_metaStore, &ConflictResolvable::DeregisterResolutionStrategy, id);
}

void FileSystemActor::RegisterPinnedRanges()
{
    if (!IsLive())
        return;
    const std::vector<TupleRange> ranges = GetHardPinnedRanges();
    RefreshRanges(ranges);
    Await(GetCurrentPriority(), m_metaStore, &MetaStoreCacheControl::PinRanges, ranges, MetaStorePinType::Hard);
}

void FileSystemActor::RegisterStaleMetadataObserver()
{
    if (!IsLive() || !m_staleMetadataSource)
        return;
    m_staleMetadataRegistration =
        Await(GetCurrentPriority(), m_staleMetadataSource, &StaleMetadata::RegisterStaleMetaObserver, Self());
}

void FileSystemActor::DeregisterStaleMetadataObserver()
{
    if (!IsLive() || !m_staleMetadataSource || m_staleMetadataRegistration == 0)
        return;
    const uint32_t id = m_staleMetadataRegistration;
    m_staleMetadataRegistration = 0;
    Await(GetCurrentPriority(), m_staleMetadataSource, &StaleMetadata::DeregisterStaleMetaObserver, id);
}

void FileSystemActor::RegisterMetaStoreDropCacheObserver()
{
    if (m_params.version < VolmarkV7 || !IsLive() || !m_metaStore)
        return;
    Await(GetCurrentPriority(), m_metaStore, &MetaStoreDropCacheNotifier::RegisterDropCacheObserver, Self());
    m_dropCacheRegistered = true;
}

void FileSystemActor::DeregisterMetaStoreDropCacheObserver()
{
    if (!m_dropCacheRegistered)
        return;
    m_dropCacheRegistered = false;
    Await(GetCurrentPriority(), m_metaStore, &MetaStoreDropCacheNotifier::DeregisterDropCacheObserver);
}

void FileSystemActor::CheckRootPointSafe(const std::string& rootPoint) const
{
    try
    {
        m_paths->GetEntry(rootPoint, 1);
    }
    catch (const InvalidPathException&)
    {
        LOG_WARNING(m_logger, "Root point not found: ", rootPoint);
    }
}

void FileSystemActor::SchedulePathCacheInvalidation() const
{
    AsyncAfter(GetCurrentPriority(), static_cast<int64_t>(PATH_CACHE_INVALIDATION_MS), Self(),
               &FileSystemSelf::InvalidatePathCache);
}

// ---- volume queries and pass-through requests ------------------------------------------------------------

FsSize FileSystemActor::GetSize()
{
    return m_helper->GetSize();
}

FsLimits FileSystemActor::GetLimits()
{
    return m_helper->GetLimits();
}

FileSystemParams FileSystemActor::GetParams()
{
    return m_params;
}

bool FileSystemActor::IsObjectStoreAccessible() const
{
    return m_objectStoreAccessible;
}

LinkId FileSystemActor::LinkOf(const FileId& id) const
{
    if (m_params.version < VolmarkV11 || id.IsNil())
        return LinkId(id);
    const std::vector<LinkId> links = m_manager->GetLinkIds(id);
    return links.empty() ? LinkId(id) : links.front();
}

boost::filesystem::path FileSystemActor::GetEntryPath(const FileId& id, uint32_t)
{
    return m_paths->GetEntryFullPath(LinkOf(id).ToFileId());
}

bool FileSystemActor::IsInSubtree(const FileId& subtreeRoot, const FileId& entry)
{
    return m_paths->IsInSubtree(LinkOf(subtreeRoot).ToFileId(), LinkOf(entry).ToFileId());
}

std::vector<LinkId> FileSystemActor::GetEntryLinkIds(const INodeId& node) const
{
    return m_manager->GetLinkIds(node);
}

FileId FileSystemActor::GetEntryParentId(const FileId& entry, unsigned int)
{
    return m_paths->GetParentId(entry);
}

RawFileSystemManagerCommon::FsEntryResult FileSystemActor::GetEncryptedEntry(const FileId& id, uint32_t)
{
    RawFileSystemManagerCommon::FsEntryResult result = m_raw->ReadFsEntry(id);
    if (!result.id.IsNil())
    {
        FsEntry entry;
        entry.linkId = LinkId(result.id);
        entry.id = result.id;
        entry.type = result.type;
        entry.snapshotId = 0xFFFFFFFF;
        FillMetadata(&entry);
    }
    return result;
}

PrelockListGen::FilePrelockList FileSystemActor::ListLockableSiblings(const FileId& file)
{
    PrelockListGen::FilePrelockList siblings;
    const FsEntry entry = m_paths->GetEntryById(file);
    if (entry.type != FsEntry::File)
        return siblings;
    const FileId parent = m_paths->GetParentId(file);
    m_paths->VisitChildren(parent, false,
                           FileSystemHelpers::MakeSiblingsVisitor(&entry.id, &m_lockingExtensions, &siblings));
    return siblings;
}

PrelockListGen::FilePrelockList FileSystemActor::GenerateFutureFileIds(uint64_t count)
{
    PrelockListGen::FilePrelockList ids;
    ids.reserve(count);
    FileId next = m_idGenerator->GetNext(FileId());
    for (uint64_t i = 0; i < count; ++i)
    {
        ids.push_back(next);
        next = m_idGenerator->GetNext(next);
    }
    return ids;
}

bool FileSystemActor::GetFileMetadata(const FileId& id, FileMetadata* out) const
{
    return Await(DATA_PRIORITY, m_fileStore, &FileStore::FileNodeManagerBase::GetFileMetadata, id, out);
}

bool FileSystemActor::FillMetadata(FsEntry* entry) const
{
    VELOR_PROFILE_FUNCTION();
    FileMetadata metadata;
    if (!Await(DATA_PRIORITY, m_fileStore, &FileStore::FileNodeManagerBase::GetFileMetadata, entry->id, &metadata))
        return false;
    entry->size = metadata.size;
    entry->creationTime = metadata.creationTime;
    entry->updateTime = metadata.updateTime;
    return true;
}

MetaStoreProcResult FileSystemActor::InvokeProc(ProcParams params)
{
    return Await(GetCurrentPriority(), m_metaStore, &MetaStoreBase::InvokeProc, std::move(params));
}

std::shared_ptr<TupleWriteBatch> FileSystemActor::CreateWriteBatch() const
{
    return Await(MessagePriority::Normal, m_metaStore, &TupleKeyStore::CreateWriteBatch);
}

void FileSystemActor::Commit(std::shared_ptr<TupleWriteBatch> batch)
{
    Await(MessagePriority::Normal, m_metaStore, &TupleKeyStore::Commit, std::move(batch));
}

std::unique_ptr<TupleIterator> FileSystemActor::GetIterator(const KeyRangeQuery& query) const
{
    // The actor's own snapshot, whatever the query asked for.
    KeyRangeQuery own(query.range, m_snapshotId, query.limit);
    return Await(MessagePriority::Normal, m_metaStore, &TupleKeyStore::GetIterator, own);
}

void FileSystemActor::Flush()
{
    Await(MessagePriority::Normal, m_metaStore, &TupleKeyStore::Flush);
}

// ---- file ids, performance, root point observers, control pass-throughs ---------------------------------

FileSystemPerformance FileSystemActor::GetPerformance()
{
    if (m_notifications)
        m_performance.notifications = m_notifications->GetPerformance();
    m_performance.resolver = m_paths->GetResolverPerformance();
    return m_performance;
}

void FileSystemActor::RegisterRootPointObserver(RootPointChangedEvent::Handler handler)
{
    m_rootPointObservers += handler;
    m_rootPointObservers(m_mountOptions.rootPoint);
}

void FileSystemActor::DeregisterRootPointObserver(RootPointChangedEvent::Handler handler)
{
    m_rootPointObservers -= handler;
}

ShareAccess::Access FileSystemActor::GetAccessData(const FileId& id) const
{
    return m_helper->GetAccessData(LinkId(id));
}

void FileSystemActor::ShareGranted(const FileId& folder, const boost::uuids::uuid& principal)
{
    m_manager->ShareGranted(folder, principal);
}

void FileSystemActor::ShareRevoked(const FileId& folder, const boost::uuids::uuid& principal, bool deleted)
{
    m_manager->ShareRevoked(folder, principal, deleted);
}

bool FileSystemActor::IsVirtualRoot() const
{
    return m_paths->IsVirtualRoot();
}

void FileSystemActor::InitPinningManager(ActorRefWeak pinning)
{
    m_pinning->Init(std::move(pinning));
}

void FileSystemActor::InitPreHydrationManager(ActorRefWeak preHydration)
{
    m_preHydration->Init(std::move(preHydration));
}

ResolvedTransactions FileSystemActor::ResolveConflict(const TransactionConflictsProvider& provider) const
{
    return m_conflicts->ResolveConflict(provider);
}

FileMetadataTemplate FileSystemActor::MakeEntryTemplate(const FileId& id) const
{
    return m_templates->MakeEntryTemplate(id);
}
