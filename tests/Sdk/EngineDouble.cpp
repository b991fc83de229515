#include "EngineDouble.h"

#include <Poco/Util/LayeredConfiguration.h>
#include <Poco/Util/MapConfiguration.h>

#include "Actors/ActorSystem.h"
#include "Actors/CallableActor.h"
#include "Actors/ExternCall.h"
#include "Audit/AuditorBase.h"
#include "Client/SystemContext.h"
#include "ConfigManager/ConfigManagerBase.h"
#include "FileSystem/Auth/IdService.h"
#include "FileSystem/Client/ExternalFiles.h"
#include "FileSystem/Client/FileSystemClientBase.h"
#include "FileSystem/Client/FileSystemExtended.h"
#include "MetaStore/Common/SyncStore.h"
#include "Metadata/ExternalFiles/ExternalFilesKvHelper.h"
#include "TestSupport/FacadeAssembly.h"
#include "TestSupport/NotImplementedFileSystem.h"
#include "TestSupport/ServingActor.h"

namespace
{
EngineScript* g_script = new EngineScript;
FakeEngine* g_currentFileSystem = nullptr;
ActorRef g_currentAuditor;
TupleMemKeyStore* g_currentMetadata = nullptr;

#define NOT_HERE VELOR_THROW(NotImplementedException("This operation is not implemented."))

class ConfigActor : public CallableActor<ConfigManagerBase>
{
public:
    void RegisterDefinitions(const Config::SettingDefinitionList&) override { NOT_HERE; }
    void RegisterDefinitionsForVersion(const VolmarkVersion&) override { NOT_HERE; }
    Config::SettingDefinitionList GetDefinitions() override { NOT_HERE; }
    Config::SettingDefinition GetDefinition(const std::string&, const std::string&) override { NOT_HERE; }
    Config::SettingDefinition GetDefinitionByFullName(const std::string&) override { NOT_HERE; }
    Config::SettingList RegisterActor(const std::string&) override { NOT_HERE; }
    Config::SettingList RegisterActorForTargets(const std::string&, const std::vector<std::string>&) override
    {
        NOT_HERE;
    }
    Config::SettingList RegisterObserver(const std::string&, const std::string&) override { NOT_HERE; }
    void SetLocalConfig(const Config::SettingList&) override { NOT_HERE; }
    void SetGlobalConfig(const Config::SettingList&) override { NOT_HERE; }
    void DeleteLocalConfig(const std::vector<std::string>&) override { NOT_HERE; }
    void DeleteGlobalConfig(const std::vector<std::string>&) override { NOT_HERE; }
    Config::EffectiveConfigMap GetEffectiveConfig() override { NOT_HERE; }
    std::vector<Config::ExtendedSetting> GetLocalConfig() override { NOT_HERE; }
    std::vector<Config::ExtendedSetting> GetGlobalConfig() override { NOT_HERE; }
    Config::ConfigStatusList GetConfigStatus() override { NOT_HERE; }
    Config::SettingList GetTargetConfig(const std::string&) override { NOT_HERE; }
    Config::Setting GetTargetSetting(const std::string&, const std::string&) override { NOT_HERE; }
    bool TryGetSetting(const std::string& target, const std::string& name, GetSettingScope scope,
                       Config::Setting* out) override
    {
        if (target == "VolmarkInit" && name == "serverRSAPublic")
        {
            // Only a stored value counts in the global scope; the definition has no usable default.
            if (scope != Global || !Script().hubRsaPublicKey)
                return false;
            *out = Config::Setting("VolmarkInit.serverRSAPublic", *Script().hubRsaPublicKey);
            return true;
        }
        if (target == "FileSystem" && name == "ExternalFilesEnabled")
        {
            *out = Config::Setting("FileSystem.ExternalFilesEnabled", Script().externalFilesEnabled);
            return true;
        }
        VELOR_THROW(InvalidKeyException("Invalid key " + target + "." + name));
    }
};

class IdActor : public CallableActor<Auth::IdService>
{
public:
    std::shared_ptr<RSACryptoBase> GetAdminGroupCrypto() override { return Script().adminGroupCrypto; }
    Auth::LoginEnvironmentData GetLoginEnvironment() const override { return {}; }
};

class LockActor : public CallableActor<KeyRangeLocking::KeyRangeLockingBase>
{
public:
    KeyRangeLocking::LockResult Lock(const KeyRangeLocking::LockParams& params) override
    {
        std::lock_guard<std::mutex> lock(Script().mutex);
        Script().events.push_back("lock");
        Script().locks.push_back(params);
        if (!Script().grantLock)
            return {false};
        Script().maxLockHolders = std::max(Script().maxLockHolders, ++Script().lockHolders);
        return {true};
    }
    void UnlockAllLocksHeldByNode(NodeId) override {}
    void UnlockAllLocksWithLockId(const KeyRangeLocking::LockOwner&) override {}
    std::vector<KeyRangeLocking::LockRangeParams> ListRangeLocks() override { return {}; }
    void RenewLock(NodeId) override {}
    void UnlockRange(const std::vector<KeyRangeLocking::UnlockRangeParams>&) override
    {
        std::lock_guard<std::mutex> lock(Script().mutex);
        Script().events.push_back("unlock");
        --Script().lockHolders;
    }
};

class StoreActor : public CallableActor<TupleKeyStore>
{
public:
    explicit StoreActor(TupleMemKeyStore* store) : m_store(store) {}
    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override { return m_store->CreateWriteBatch(); }
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override
    {
        bool telemetry = false;
        batch->Visit([&](KeyStoreOperation, const ConstTuple& key, const ConstTuple&)
                     { telemetry = telemetry || (key.ElementCount() > 0 && key.Get(0).GetScalar() == 13); });
        if (telemetry && Script().failTelemetry)
            VELOR_THROW(IoException("telemetry write failed"));
        Script().Record(telemetry ? "telemetry" : "commit");
        m_store->Commit(std::move(batch));
    }
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override
    {
        return m_store->GetIterator(query);
    }
    void Flush() override {}

private:
    TupleMemKeyStore* m_store;
};

// The hub's "ListExternalFilesByDataStoreName": pages of Script().linkedFiles; the cursor names the
// store's key id (a fixed one here) and the last file returned.
class RemoteActor : public CallableActor<SyncStore>
{
public:
    explicit RemoteActor(TupleMemKeyStore* registry) : m_registry(registry) {}

    static inline const Uuid KEY_ID = ToUuid("11111111-2222-4333-8444-555555555555");

    FetchResult FetchData(const FetchQuery&) override { NOT_HERE; }
    ApplyDataResult ApplyData(StageKeyRangeData*, const StageStoreTime&) override { NOT_HERE; }
    StageProcResult InvokeStageProc(const ProcParams& params) override
    {
        std::vector<FileId> files;
        std::string error;
        {
            std::lock_guard<std::mutex> lock(Script().mutex);
            Script().events.push_back("proc " + params.name);
            Script().procCalls.push_back(params);
            error = Script().procError;
            const std::string name = params.first.Get(0).TextAsString();
            auto it = Script().linkedFiles.find(name);
            if (error.empty() && it == Script().linkedFiles.end() && !IsRegistered(name))
                error = "Data store with name " + name + " does not exist";
            else if (it != Script().linkedFiles.end())
                files = it->second;
        }
        constexpr auto A = Tuple::Adaptive;
        if (!error.empty())
            return {Tuple::Make<A>(TupleElement(ConstTuple(Tuple())), TupleElement(ConstTuple(Tuple())), error),
                    {},
                    {},
                    {}};
        const uint32_t limit = static_cast<uint32_t>(params.first.Get(1).GetScalar());
        size_t start = 0;
        if (params.second.ElementCount() >= 2)
        {
            const FileId after = FileId::FromTupleElement(params.second.Get(1));
            while (start < files.size() && !(files[start] == after))
                ++start;
            ++start;
        }
        Tuple page;
        size_t end = std::min(files.size(), start + limit);
        for (size_t i = start; i < end; ++i)
            page.PutAdaptive(files[i].ToTupleElement());
        Tuple next;
        if (end < files.size())
            next = Tuple::Make<A>(KEY_ID, files[end - 1].ToTupleElement());
        return {
            Tuple::Make<A>(TupleElement(ConstTuple(page)), TupleElement(ConstTuple(next)), std::string()), {}, {}, {}};
    }

private:
    // The hub knows the registry: a registered store without files lists as empty.
    bool IsRegistered(const std::string& name) const
    {
        auto it =
            m_registry->GetIterator(KeyRangeQuery::MakeSingleton(ExternalFilesKvHelper::DataStores::MakeKey(name)));
        it->MoveFirst();
        return it->IsValid();
    }
    TupleMemKeyStore* m_registry;
};

class FakeExtended : public NotImplementedFileSystemExtended
{
public:
    path GetEntryPath(const FileId& id, uint32_t snapshot) override
    {
        return "linked/" + ToString(id) + "@" + std::to_string(snapshot);
    }
    std::vector<PreHydrationEntryInfo> GetPreHydrationRoots() override { return {}; }
};

class FakeExternalFiles : public NotImplementedExternalFiles
{
public:
    FileHandle CreateSingleObjectFile(const boost::filesystem::path& path, const std::string& store,
                                      const std::string& object,
                                      const std::optional<SingleObjectFileMetadata>& metadata) override
    {
        Record("object " + path.string() + " " + store + " " + object + " " +
               (metadata ? std::to_string(metadata->size) + " " + metadata->checksum : std::string("none")));
        return {};
    }
    FileHandle CreateHttpFile(const boost::filesystem::path& path, const std::string& url,
                              std::optional<uint64_t> size) override
    {
        Record("http " + path.string() + " " + url + " " + (size ? std::to_string(*size) : std::string("none")));
        return {};
    }
    void UpdateHttpFileUrl(const boost::filesystem::path& path, const std::string& url,
                           std::optional<uint64_t>) override
    {
        Record("update " + path.string() + " " + url);
    }
    ExternalFileInfo GetExternalFileInfoById(const FileId& id) override
    {
        return {"object-" + ToString(id), "", std::nullopt};
    }

private:
    void Record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(Script().mutex);
        Script().externalCalls.push_back(call);
    }
};

// The control calls the facade makes: the mount options (no time-out) and the access data (never inside the
// audit directory).
class FakeControl : public NotImplementedFileSystemControlOf<>
{
public:
    MountOptions GetMountOptions() const override { return {}; }
    ShareAccess::Access GetAccessData(const FileId&) const override { return {}; }
};

// Records the audit events the facade posts.
class AuditorActor : public CallableActor<AuditorBase>
{
public:
    void Put(AuditFsEvent event) const override
    {
        const AuditOperation& op = event.operation;
        std::lock_guard<std::mutex> lock(Script().mutex);
        Script().auditEvents.push_back(ToString(op.type) + " " + op.path.string() +
                                       (op.target ? " -> " + op.target->string() : ""));
    }
    void RegisterAuditSettingsObserver(AuditSettingsObserver) override {}
    void DeregisterAuditSettingsObserver(AuditSettingsObserver) override {}
};

using FileSystemServer = ServingActor<FileSystem, FileSystemControl, FileSystemExtended, ExternalFiles>;

class FakeFileSystemClient : public FileSystemClientBase
{
public:
    explicit FakeFileSystemClient(const SystemContext& context) : m_context(context)
    {
        std::lock_guard<std::mutex> lock(Script().mutex);
        ++Script().enginesAlive;
    }
    ~FakeFileSystemClient() override
    {
        if (g_currentFileSystem == &m_fileSystem)
            g_currentFileSystem = nullptr;
        if (g_currentMetadata == &m_metadata)
            g_currentMetadata = nullptr;
        std::lock_guard<std::mutex> lock(Script().mutex);
        --Script().enginesAlive;
    }

    void Start(const LinkToFileSystemParams& params) override
    {
        Script().Record("start " + params.fileSystemName);
        ActorSystem& system = *m_context.actorSystem;
        m_actors.push_back(system.CreateActorOf("GlobalKeystore", [this] { return new StoreActor(&m_metadata); }));
        if (Script().failStart)
            VELOR_THROW(IoException("engine start failed"));
        m_actors.push_back(system.CreateActorOf("ClientConfigManager", [] { return new ConfigActor; }));
        m_actors.push_back(system.CreateActorOf("IdServiceActor", [] { return new IdActor; }));
        m_actors.push_back(system.CreateActorOf("KeyRangeLockingProxy", [] { return new LockActor; }));
        m_actors.push_back(system.CreateActorOf("RemoteKeystore", [this] { return new RemoteActor(&m_metadata); }));
        if (Script().requestTerminationOnStart)
            m_context.requestTermination("the hub refused this client");
        // The engine's file system: the in-memory one served as the file system actor, behind the facade.
        m_fileSystemActor = system.CreateActorOf(
            "FileSystem", [this] { return new FileSystemServer(&m_fileSystem, &m_control, &m_extended, &m_external); });
        m_auditor = system.CreateActorOf("Auditor", [] { return new AuditorActor; });
        m_aspects =
            CreateAspects(m_fileSystemActor, m_auditor, AspectsOptions{Script().version, IsCurrentMemberAdmin(), true});
        g_currentFileSystem = &m_fileSystem;
        g_currentMetadata = &m_metadata;
        g_currentAuditor = m_auditor;
    }
    void Stop() override
    {
        Script().Record("stop");
        {
            std::lock_guard<std::mutex> lock(Script().mutex);
            Script().fileCallsAtStop = m_fileSystem.calls;
        }
        StopFileSystemActor(*m_context.actorSystem, m_aspects, m_fileSystemActor);
        m_fileSystemActor.reset();
        if (m_auditor)
            m_context.actorSystem->StopActor(m_auditor, 30);
        if (g_currentAuditor == m_auditor)
            g_currentAuditor.reset();
        m_auditor.reset();
        for (auto& actor : m_actors)
            m_context.actorSystem->StopActor(actor, 30);
        m_actors.clear();
        if (Script().failStop)
            VELOR_THROW(IoException("engine stop failed"));
    }
    FileSystem* GetFileSystem() override { return Script().noFileSystem ? nullptr : m_aspects.get(); }
    FileSystemExtended* GetFileSystemExtended() override { return m_aspects.get(); }
    ExternalFiles* GetExternalFiles() override { return m_aspects.get(); }
    FileSystemAudit* GetFileSystemAudit() override { return m_aspects.get(); }
    NodeInfo GetNodeInfo() override
    {
        NodeInfo info;
        info.nodeIndex = NodeId(Script().nodeId);
        info.hostName = "node";
        return info;
    }
    VolmarkParams GetVolmarkParams() const override { return VolmarkParams{Script().version}; }
    std::string GetUserName() const override { return "bot@workspace"; }
    bool IsCurrentMemberAdmin() const override { return Script().adminGroupCrypto != nullptr; }

private:
    SystemContext m_context;
    FakeEngine m_fileSystem;
    FakeExtended m_extended;
    FakeExternalFiles m_external;
    FakeControl m_control;
    TupleMemKeyStore m_metadata;
    std::vector<std::shared_ptr<ActorRefBase>> m_actors;
    ActorRef m_fileSystemActor;
    ActorRef m_auditor;
    std::unique_ptr<FileSystemAspects> m_aspects;
};
} // namespace

std::unique_ptr<FileSystemClientBase> CreateFileSystemClient(const SystemContext& context,
                                                             const LinkToFileSystemParams&)
{
    return std::make_unique<FakeFileSystemClient>(context);
}

EngineScript& Script()
{
    return *g_script;
}

void ResetScript()
{
    delete g_script;
    g_script = new EngineScript;
}

FakeEngine& CurrentFileSystem()
{
    return *g_currentFileSystem;
}

TupleMemKeyStore& CurrentMetadata()
{
    return *g_currentMetadata;
}

std::vector<std::string> TakeAuditEvents()
{
    // Answered once the auditor took every earlier post of this thread.
    ExternCall(MessagePriority::Normal, g_currentAuditor, &AuditorBase::Put,
               AuditFsEvent(AuditOperation(AuditOperation::Unpin, FileId(), "marker"), 0));
    std::lock_guard<std::mutex> lock(Script().mutex);
    std::vector<std::string> events = std::move(Script().auditEvents);
    Script().auditEvents.clear();
    events.pop_back();
    return events;
}

std::shared_ptr<VelorNativeSdk::LinkContext> MakeLinkContext(const std::string& volmarkId,
                                                             const std::string& identifier)
{
    Poco::AutoPtr<Poco::Util::LayeredConfiguration> configuration(new Poco::Util::LayeredConfiguration);
    configuration->add(Poco::AutoPtr<Poco::Util::AbstractConfiguration>(new Poco::Util::MapConfiguration));
    return std::make_shared<VelorNativeSdk::LinkContext>(volmarkId, identifier, "bot", configuration);
}

std::shared_ptr<VelorNativeSdk::LinkContext> MakeLinkedContext(const std::string& volmarkId,
                                                               const std::string& identifier)
{
    auto link = MakeLinkContext(volmarkId, identifier);
    LinkToFileSystemParams params;
    params.fileSystemName = identifier;
    link->Link(params);
    return link;
}
