#include "ConfigManager/Actor/ClientConfigManagerActor.h"

#include "Actors/ActorFace.h"
#include "Actors/ActorRefBase.h"
#include "Common/Exception/CommonExceptions.h"
#include "KeyStore/Common/AwaitingTupleKeyStore.h"

namespace Config
{

namespace
{

// The faces of the neighbours: each call is awaited on this actor. Configuration locks are requested at
// high priority (5), ahead of ordinary traffic; every other call goes at the priority of the message the
// manager is running.
using LockingProxy = ActorFace<AwaitCall, KeyRangeLocking::KeyRangeLockingBase>;
using SynchronizerProxy = ActorFace<AwaitCall, SynchronizerControl, StaleMetadata>;
using MetaStoreProxy = ActorFace<AwaitCall, MetaStoreObservable, MetaStoreCacheControl>;
using ComponentProxy = ActorFace<AwaitCall, Configurable, ConfigObserver>;

std::shared_ptr<LockingProxy> MakeLockingProxy(std::shared_ptr<ActorRefBase> target, const ResumableActor* owner)
{
    return std::make_shared<LockingProxy>(std::move(target), owner, MessagePriority::High);
}

template <class Proxy>
std::shared_ptr<Proxy> MakeProxy(std::shared_ptr<ActorRefBase> target, const ResumableActor* owner)
{
    return std::make_shared<Proxy>(std::move(target), AwaitCall::AtAwaiterPriority(owner));
}

// Components are found by actor name in the manager's actor system.
class ActorTargets : public ConfigTargetDirectory
{
public:
    explicit ActorTargets(const ResumableActor* owner) : m_owner(owner) {}
    std::shared_ptr<Configurable> GetConfigurable(const std::string& actorName) override
    {
        auto ref = m_owner->GetActorFor(actorName);
        return ref ? MakeProxy<ComponentProxy>(ref, m_owner) : nullptr;
    }
    std::shared_ptr<ConfigObserver> GetObserver(const std::string& actorName) override
    {
        auto ref = m_owner->GetActorFor(actorName);
        return ref ? MakeProxy<ComponentProxy>(ref, m_owner) : nullptr;
    }

private:
    const ResumableActor* m_owner;
};

class MutexSerializer : public ConfigOperationSerializer
{
public:
    explicit MutexSerializer(Mutex& mutex) : m_mutex(mutex) {}
    void Acquire() override { m_mutex.AwaitLock(); }
    void Release() override { m_mutex.Unlock(); }

private:
    Mutex& m_mutex;
};

} // namespace

ClientConfigManagerActor::ClientConfigManagerActor(ClientConfigManagerActorParams params)
    : m_params(std::move(params)), m_operations(this)
{
}

ClientConfigManagerActor::~ClientConfigManagerActor() = default;

ClientConfigManager& ClientConfigManagerActor::Core()
{
    if (!m_core)
        VELOR_THROW(InvalidStateException("The configuration manager has not started"));
    return *m_core;
}

void ClientConfigManagerActor::OnStart()
{
    ConfigManagerParams params;
    params.nodeId = m_params.nodeId;
    params.volmarkId = m_params.volmarkId;
    params.keyStackVersion = m_params.keyStackVersion;
    ClientConfigManagerServices services;
    if (m_params.metaStore)
    {
        params.metaStore = std::make_shared<AwaitingTupleKeyStore>(m_params.metaStore, this);
        auto proxy = MakeProxy<MetaStoreProxy>(m_params.metaStore, this);
        params.metaStoreObservable = proxy;
        services.cacheControl = proxy;
    }
    if (m_params.keyRangeLocking)
        params.keyRangeLocking = MakeLockingProxy(m_params.keyRangeLocking, this);
    if (m_params.synchronizer)
    {
        auto proxy = MakeProxy<SynchronizerProxy>(m_params.synchronizer, this);
        params.synchronizer = proxy;
        services.staleMetadata = proxy;
    }
    params.serverCrypto = m_params.serverCrypto;
    params.userCrypto = m_params.userCrypto;
    params.settingsBuilder = std::move(m_params.settingsBuilder);
    params.rootPath = m_params.rootPath;
    params.targets = std::make_shared<ActorTargets>(this);
    params.self = GetSelfWeak();
    params.serializer = std::make_shared<MutexSerializer>(m_operations);
    m_core = std::make_unique<ClientConfigManager>(std::move(params), std::move(services));
    m_core->OnStart();
}

void ClientConfigManagerActor::OnStop()
{
    if (m_core)
    {
        try
        {
            m_core->OnStop();
        }
        catch (const std::exception& e)
        {
            LOG_WARNING(Logger("ConfigManager"), "Stopping the configuration manager: ", GetExceptionInnerWhat(e));
        }
    }
    CallableActor::OnStop();
}

void ClientConfigManagerActor::RegisterDefinitions(const SettingDefinitionList& d)
{
    Core().RegisterDefinitions(d);
}
void ClientConfigManagerActor::RegisterDefinitionsForVersion(const VolmarkVersion& v)
{
    Core().RegisterDefinitionsForVersion(v);
}
SettingDefinitionList ClientConfigManagerActor::GetDefinitions()
{
    return Core().GetDefinitions();
}
SettingDefinition ClientConfigManagerActor::GetDefinition(const std::string& t, const std::string& n)
{
    return Core().GetDefinition(t, n);
}
SettingDefinition ClientConfigManagerActor::GetDefinitionByFullName(const std::string& f)
{
    return Core().GetDefinitionByFullName(f);
}
SettingList ClientConfigManagerActor::RegisterActor(const std::string& t)
{
    return Core().RegisterActor(t);
}
SettingList ClientConfigManagerActor::RegisterActorForTargets(const std::string& a, const std::vector<std::string>& t)
{
    return Core().RegisterActorForTargets(a, t);
}
SettingList ClientConfigManagerActor::RegisterObserver(const std::string& o, const std::string& t)
{
    return Core().RegisterObserver(o, t);
}
void ClientConfigManagerActor::SetLocalConfig(const SettingList& s)
{
    Core().SetLocalConfig(s);
}
void ClientConfigManagerActor::SetGlobalConfig(const SettingList& s)
{
    Core().SetGlobalConfig(s);
}
void ClientConfigManagerActor::DeleteLocalConfig(const std::vector<std::string>& n)
{
    Core().DeleteLocalConfig(n);
}
void ClientConfigManagerActor::DeleteGlobalConfig(const std::vector<std::string>& n)
{
    Core().DeleteGlobalConfig(n);
}
EffectiveConfigMap ClientConfigManagerActor::GetEffectiveConfig()
{
    return Core().GetEffectiveConfig();
}
std::vector<ExtendedSetting> ClientConfigManagerActor::GetLocalConfig()
{
    return Core().GetLocalConfig();
}
std::vector<ExtendedSetting> ClientConfigManagerActor::GetGlobalConfig()
{
    return Core().GetGlobalConfig();
}
ConfigStatusList ClientConfigManagerActor::GetConfigStatus()
{
    return Core().GetConfigStatus();
}
SettingList ClientConfigManagerActor::GetTargetConfig(const std::string& t)
{
    return Core().GetTargetConfig(t);
}
Setting ClientConfigManagerActor::GetTargetSetting(const std::string& t, const std::string& n)
{
    return Core().GetTargetSetting(t, n);
}
bool ClientConfigManagerActor::TryGetSetting(const std::string& t, const std::string& n, GetSettingScope s, Setting* o)
{
    return Core().TryGetSetting(t, n, s, o);
}
void ClientConfigManagerActor::OnRemoteUpdates(const MetaStoreRemoteUpdates& u)
{
    Core().OnRemoteUpdates(u);
}
void ClientConfigManagerActor::OnStaleMetadataDetected()
{
    Core().OnStaleMetadataDetected();
}
void ClientConfigManagerActor::OnStaleMetadataCleared()
{
    Core().OnStaleMetadataCleared();
}
void ClientConfigManagerActor::OnVolmarkClientInitialization()
{
    Core().OnVolmarkClientInitialization();
}
void ClientConfigManagerActor::OnUserLogin(std::shared_ptr<ActorRefBase> lockingActor,
                                           std::shared_ptr<UserCryptoConfig> userCrypto,
                                           std::shared_ptr<ServerCryptoConfig> serverCrypto)
{
    std::shared_ptr<KeyRangeLocking::KeyRangeLockingBase> locking;
    if (lockingActor)
        locking = MakeLockingProxy(lockingActor, this);
    Core().OnUserLogin(std::move(locking), std::move(userCrypto), std::move(serverCrypto));
}
void ClientConfigManagerActor::OnUserLogout()
{
    Core().OnUserLogout();
}

} // namespace Config
