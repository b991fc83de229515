#pragma once
// Config::ClientConfigManager: the configuration manager as it runs inside one client engine.
//
// Beyond the base manager it
//  - keeps local values in a local provider: the file "localSettings.json" once it exists, else the key
//    store; at each login the key store's local values are moved into the file;
//  - encrypts Client-kind values with the logged-in user's client setting key and ServerEncrypted values
//    for the hub with the server crypto (a ServerEncrypted value is never decrypted here and reads as
//    "<encrypted>"; storing one without server crypto fails);
//  - pins the settings range in the metadata cache and refreshes it when stale metadata was cleared;
//  - follows login, logout and the first initialisation of the volmark (creation of the common key);
//  - takes the common configuration key from the bootstrap settings when they change remotely.
//
// Moving local values into the file never loses a change: when both the file and the key store hold
// local values (a move interrupted between writing the file and clearing the key store), the file's values
// win, since every change after the file appeared went to the file; the key store's other values are
// added to it and then removed from the key store.
//
// Runs on the manager's thread; no lock.

#include <memory>

#include "ConfigManager/Client/LocalConfigProvider.h"
#include "ConfigManager/ConfigManager.h"
#include "MetaStore/MetaStore/MetaStoreCacheControl.h"
#include "MetaStore/MetaStore/StaleMetadata.h"

namespace Config
{

struct ClientConfigManagerServices
{
    // Cache control of the metadata store: pinning of the settings range.
    std::shared_ptr<MetaStoreCacheControl> cacheControl;
    // Stale-metadata service of the synchronizer.
    std::shared_ptr<StaleMetadata> staleMetadata;
};

class ClientConfigManager : public ConfigManager, public StaleMetadataObserver
{
public:
    ClientConfigManager(ConfigManagerParams params, ClientConfigManagerServices services = {});
    ~ClientConfigManager() override;

    void OnStart() override;
    void OnStop() override;

    std::vector<ExtendedSetting> GetLocalConfig() override;
    void GetExtendedConfig(NodeId node, ExtendedSettingMap* out) override;
    void PopulateSettings(NodeId node, const std::string& target, SettingMap* out) override;

    // StaleMetadataObserver
    void OnStaleMetadataDetected() override {}
    void OnStaleMetadataCleared() override { RefreshPinnedRange(); }

    // Volmark initialisation, login and logout (the actor's ClientConfigManagerBase).
    void OnVolmarkClientInitialization();
    void OnUserLogin(std::shared_ptr<KeyRangeLocking::KeyRangeLockingBase> locking,
                     std::shared_ptr<UserCryptoConfig> userCrypto, std::shared_ptr<ServerCryptoConfig> serverCrypto);
    void OnUserLogout();

    bool UsesLocalSettingsFile() const;

protected:
    bool GetLocalSetting(SettingTemplate::Encryption kind, const std::string& target, const std::string& name,
                         Setting* out) override;
    bool IsServer() const override { return false; }
    void HandleBootstrapSettings(const std::string& target, const SettingList& settings) override;
    void SetLocalSettings(const SettingList& settings) override;
    void DeleteLocalSettings(const std::vector<std::string>& names) override;
    void PopulateLocalSettings(const std::string& target, SettingMap* out) override;
    Tuple EncryptValue(SettingTemplate::Encryption kind, const ConstTuple& value) override;
    Tuple DecryptValue(SettingTemplate::Encryption kind, const ConstTuple& value) override;
    void NotifyConfigChange(const std::string& target, const SettingList& settings) override;
    bool ParseDefinitionForRemoteUpdate(const ConstTuple& key, SettingDefinition* out) override;
    bool HasCrypto() const override { return m_params.userCrypto != nullptr; }

private:
    void SetLocalConfigProvider();
    void EnsureMigratedLocalConfig();
    void RegisterPinnedRange();
    void RefreshPinnedRange();
    void ClientInit();
    void RegisterStaleMetadataObserver();
    void DeregisterStaleMetadataObserver();
    Tuple ClientEncrypt(const ConstTuple& value) const;
    Tuple ClientDecrypt(const ConstTuple& value) const;
    void HandleClientBootstrapSettings(const SettingList& settings);
    LocalConfigProviderBase& Provider();

    ClientConfigManagerServices m_services;
    std::unique_ptr<LocalConfigProviderBase> m_localProvider;
    uint32_t m_staleRegistration = 0;
};

} // namespace Config
