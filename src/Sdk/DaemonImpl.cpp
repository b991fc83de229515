#include "Sdk/DaemonImpl.h"

#include "Actors/ActorSystem.h"
#include "Actors/ExternCall.h"
#include "Client/Client.h"
#include "Common/Exception/CommonExceptions.h"
#include "ConfigManager/ConfigManagerBase.h"
#include "FileSystem/Auth/IdService.h"
#include "FileSystem/Client/FileSystemClientBase.h"
#include "Sdk/DataStoresManager.h"

namespace VelorNativeSdk
{
std::string DaemonImpl::GetHubRsaPublicKey() const
{
    ActorSystem* system = GetActorSystem();
    std::shared_ptr<ActorRefBase> manager =
        system ? system->GetActorFor(DataStoresManager::CONFIG_MANAGER_ACTOR) : nullptr;
    if (!manager)
        VELOR_THROW(InitException("Initialization error."), DataStoresManager::CONFIG_MANAGER_ACTOR);
    Config::Setting setting;
    // The stored value only: the definition's default is no key.
    const bool found =
        ExternCall(MessagePriority::Normal, manager, &ConfigManagerBase::TryGetSetting, std::string("VolmarkInit"),
                   std::string("serverRSAPublic"), static_cast<ConfigManagerBase::GetSettingScope>(3), &setting);
    if (!found)
        throw std::runtime_error("Hub RSA public key not found in config");
    return setting.GetValue().Get(0).TextAsString();
}

std::shared_ptr<RSACryptoBase> DaemonImpl::GetAdminGroupCrypto() const
{
    ActorSystem* system = GetActorSystem();
    if (!system)
        return nullptr;
    std::shared_ptr<ActorRefBase> identity = system->GetActorFor(Auth::IdService::ACTOR_NAME);
    if (!identity)
        return nullptr;
    return ExternCall(MessagePriority::Normal, identity, &Auth::IdService::GetAdminGroupCrypto);
}

std::unique_ptr<DataStoresManager> DaemonImpl::CreateDataStoresManager()
{
    const NodeId nodeId = GetNodeId();
    ActorSystem* system = GetActorSystem();
    std::shared_ptr<ActorRefBase> locking =
        system ? system->GetActorFor(DataStoresManager::KEY_RANGE_LOCKING_ACTOR) : nullptr;
    return std::make_unique<DataStoresManager>(system, nodeId, std::move(locking));
}

FileSystemClientBase* DaemonImpl::GetEngine() const
{
    Client* client = GetClient();
    return client ? client->GetEngine() : nullptr;
}

FileSystemClientBase& DaemonImpl::RequireEngine() const
{
    FileSystemClientBase* engine = GetEngine();
    if (!engine)
        VELOR_THROW(InitException("Initialization error."), "no linked volmark");
    return *engine;
}

NodeId DaemonImpl::GetNodeId() const
{
    return RequireEngine().GetNodeInfo().nodeIndex;
}

VolmarkVersion DaemonImpl::GetVolmarkVersion() const
{
    return RequireEngine().GetVolmarkParams().version;
}
} // namespace VelorNativeSdk
