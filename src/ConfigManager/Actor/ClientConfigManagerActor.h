#pragma once
// The client configuration manager as an actor ("ClientConfigManager" in the client engine).
//
// It serves ConfigManagerBase, MetaStoreObserver, StaleMetadataObserver and ClientConfigManagerBase by
// forwarding to a Config::ClientConfigManager, whose neighbours are bound to awaiting proxies of the
// actors named in the parameters: every call to them suspends this actor's coroutine, so other messages
// run meanwhile. Set and delete operations are serialised by a coroutine mutex, so a change suspended in
// an await is never overlapped by another; the nested set that stores a new common key runs inside the
// operation that holds it and does not wait for it.

#include <memory>
#include <string>

#include "Actors/CallableActor.h"
#include "Actors/Mutex.h"
#include "ConfigManager/Client/ClientConfigManager.h"

class ActorRefBase;

namespace Config
{

class ClientConfigManagerBase
{
public:
    virtual ~ClientConfigManagerBase() = default;
    virtual void OnVolmarkClientInitialization() = 0;
    virtual void OnUserLogin(std::shared_ptr<ActorRefBase> lockingActor, std::shared_ptr<UserCryptoConfig> userCrypto,
                             std::shared_ptr<ServerCryptoConfig> serverCrypto) = 0;
    virtual void OnUserLogout() = 0;
};

// The actors the manager talks to; any may be empty.
struct ClientConfigManagerActorParams
{
    NodeId nodeId;
    Uuid volmarkId{};
    KeyStackVersion keyStackVersion = KeyStackV3;
    // Serves TupleKeyStore, MetaStoreObservable and MetaStoreCacheControl.
    std::shared_ptr<ActorRefBase> metaStore;
    // Serves KeyRangeLocking::KeyRangeLockingBase.
    std::shared_ptr<ActorRefBase> keyRangeLocking;
    // Serves SynchronizerControl and StaleMetadata.
    std::shared_ptr<ActorRefBase> synchronizer;
    std::shared_ptr<ServerCryptoConfig> serverCrypto;
    std::shared_ptr<UserCryptoConfig> userCrypto;
    std::unique_ptr<ConfigSettingsBuilder> settingsBuilder;
    std::string rootPath;
};

class ClientConfigManagerActor
    : public CallableActor<ConfigManagerBase, MetaStoreObserver, StaleMetadataObserver, ClientConfigManagerBase>
{
public:
    static constexpr const char* ACTOR_NAME = "ClientConfigManager";

    explicit ClientConfigManagerActor(ClientConfigManagerActorParams params);
    ~ClientConfigManagerActor() override;

    void OnStart() override;
    void OnStop() override;

    // ConfigManagerBase
    void RegisterDefinitions(const SettingDefinitionList& definitions) override;
    void RegisterDefinitionsForVersion(const VolmarkVersion& version) override;
    SettingDefinitionList GetDefinitions() override;
    SettingDefinition GetDefinition(const std::string& target, const std::string& name) override;
    SettingDefinition GetDefinitionByFullName(const std::string& fullName) override;
    SettingList RegisterActor(const std::string& target) override;
    SettingList RegisterActorForTargets(const std::string& actor, const std::vector<std::string>& targets) override;
    SettingList RegisterObserver(const std::string& observer, const std::string& target) override;
    void SetLocalConfig(const SettingList& settings) override;
    void SetGlobalConfig(const SettingList& settings) override;
    void DeleteLocalConfig(const std::vector<std::string>& names) override;
    void DeleteGlobalConfig(const std::vector<std::string>& names) override;
    EffectiveConfigMap GetEffectiveConfig() override;
    std::vector<ExtendedSetting> GetLocalConfig() override;
    std::vector<ExtendedSetting> GetGlobalConfig() override;
    ConfigStatusList GetConfigStatus() override;
    SettingList GetTargetConfig(const std::string& target) override;
    Setting GetTargetSetting(const std::string& target, const std::string& name) override;
    bool TryGetSetting(const std::string& target, const std::string& name, GetSettingScope scope,
                       Setting* out) override;

    // MetaStoreObserver
    void OnRemoteUpdates(const MetaStoreRemoteUpdates& updates) override;
    // StaleMetadataObserver
    void OnStaleMetadataDetected() override;
    void OnStaleMetadataCleared() override;
    // ClientConfigManagerBase
    void OnVolmarkClientInitialization() override;
    void OnUserLogin(std::shared_ptr<ActorRefBase> lockingActor, std::shared_ptr<UserCryptoConfig> userCrypto,
                     std::shared_ptr<ServerCryptoConfig> serverCrypto) override;
    void OnUserLogout() override;

private:
    ClientConfigManager& Core();

    ClientConfigManagerActorParams m_params;
    Mutex m_operations;
    std::unique_ptr<ClientConfigManager> m_core;
};

} // namespace Config
