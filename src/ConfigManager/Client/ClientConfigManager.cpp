#include "ConfigManager/Client/ClientConfigManager.h"

#include "ConfigManager/ConfigKeyValueHelper.h"
#include "ConfigManager/ServerCryptoConfig.h"
#include "ConfigManager/UserCryptoConfig.h"
#include "Crypto/CryptoException.h"
#include "Settings/Detail/TupleAccess.h"

namespace Config
{

namespace T = Detail::TupleAccess;

ClientConfigManager::ClientConfigManager(ConfigManagerParams params, ClientConfigManagerServices services)
    : ConfigManager(std::move(params)), m_services(std::move(services))
{
}

ClientConfigManager::~ClientConfigManager() = default;

LocalConfigProviderBase& ClientConfigManager::Provider()
{
    if (!m_localProvider)
        VELOR_THROW(InvalidStateException("Local settings are not available before start"));
    return *m_localProvider;
}

void ClientConfigManager::OnStart()
{
    ConfigManager::OnStart();
    SetLocalConfigProvider();
    RegisterPinnedRange();
    if (m_params.userCrypto)
        ClientInit();
    RegisterStaleMetadataObserver();
}

void ClientConfigManager::OnStop()
{
    DeregisterStaleMetadataObserver();
    ConfigManager::OnStop();
}

bool ClientConfigManager::UsesLocalSettingsFile() const
{
    return dynamic_cast<const FileLocalConfigProvider*>(m_localProvider.get()) != nullptr;
}

void ClientConfigManager::SetLocalConfigProvider()
{
    if (FileLocalConfigProvider::SettingsFileExists(m_params.rootPath))
    {
        try
        {
            JsonLocalConfig(m_params.rootPath).ReadSettings();
        }
        catch (const InvalidSettingsConfigFile& e)
        {
            // The damaged file was copied aside; without it the key store holds the local values.
            LOG_WARNING(m_logger, "Local settings file is unusable, reading local settings from keystore: ",
                        GetExceptionShortWhat(e));
            JsonLocalConfig(m_params.rootPath).TryDeleteEntireConfig();
        }
    }
    if (FileLocalConfigProvider::SettingsFileExists(m_params.rootPath))
    {
        LOG_DEBUG(m_logger, "Local settings will be read from file");
        m_localProvider =
            std::make_unique<FileLocalConfigProvider>(this, m_params.settingsBuilder.get(), m_params.rootPath);
    }
    else
    {
        LOG_DEBUG(m_logger, "Local settings will be read from keystore");
        m_localProvider = std::make_unique<KeyStoreLocalConfigProvider>(this, m_params.nodeId);
    }
}

void ClientConfigManager::EnsureMigratedLocalConfig()
{
    FileLocalConfigProvider file(this, m_params.settingsBuilder.get(), m_params.rootPath);
    KeyStoreLocalConfigProvider keyStore(this, m_params.nodeId);
    const bool fileExisted = FileLocalConfigProvider::SettingsFileExists(m_params.rootPath);
    try
    {
        ExtendedSettingMap stored;
        keyStore.GetExtendedConfig(&stored);
        if (fileExisted && stored.empty())
            return;

        if (!fileExisted)
            file.CreateEmptyConfig();

        // The file's own values are newer than anything left in the key store: keep them.
        ExtendedSettingMap inFile;
        if (fileExisted)
            file.GetExtendedConfig(&inFile);
        SettingList toMove;
        std::vector<std::string> names;
        for (const auto& [name, setting] : stored)
        {
            names.push_back(name);
            if (inFile.count(name) == 0)
                toMove.push_back(setting);
        }
        if (!toMove.empty())
            file.SetSettings(toMove);
        // Only after the file holds every value is the key store cleared.
        if (!names.empty())
            keyStore.DeleteSettings(names);
        LOG_INFO(m_logger, "Successfully migrated local settings to file.");
    }
    catch (const InvalidSettingsConfigFile&)
    {
        // A damaged file (already copied aside) cannot be merged: fall back to the key store, whose values
        // move into a new file at the next login.
        LOG_WARNING(m_logger, "Migrating local settings from keystore to file failed",
                    GetExceptionMessage(std::current_exception(), ": "));
        if (!file.TryDeleteEntireConfig())
            throw;
    }
    catch (...)
    {
        LOG_WARNING(m_logger, "Migrating local settings from keystore to file failed",
                    GetExceptionMessage(std::current_exception(), ": "));
        // A file this move created is removed so that the key store stays the provider and the move runs
        // again at the next login; a file that was there before holds newer values and is kept.
        if (!fileExisted && !file.TryDeleteEntireConfig())
            throw;
    }
}

void ClientConfigManager::RegisterPinnedRange()
{
    if (m_params.keyStackVersion < KeyStackV2 || !m_params.metaStore || !m_services.cacheControl)
        return;
    RefreshPinnedRange();
    m_services.cacheControl->PinRanges({ConfigKeyValueHelper::GetEntireRange()}, MetaStorePinType::Hard);
}

void ClientConfigManager::RefreshPinnedRange()
{
    if (m_params.keyStackVersion < KeyStackV2 || !m_params.metaStore || !m_services.cacheControl)
        return;
    LOG_NOTICE(m_logger, "Refreshing configuration metadata.");
    m_services.cacheControl->RefreshRange(ConfigKeyValueHelper::GetEntireRange());
}

void ClientConfigManager::ClientInit()
{
    m_commonKey.LoadClientCommonConfigKey(NestedAccess());
    if (m_legacySettings)
    {
        const TupleRange legacy = m_legacySettings->GetConfigKeyRange();
        if (!legacy.Begin().IsEmpty())
            RegisterKeyObserver(legacy);
    }
    RegisterKeyObserver(ConfigKeyValueHelper::GetClientRange());
    RegisterKeyObserver(ConfigKeyValueHelper::GetCommonRange());
    RegisterKeyObserver(ConfigKeyValueHelper::GetBootstrapRange());
}

void ClientConfigManager::RegisterStaleMetadataObserver()
{
    if (m_params.keyStackVersion < KeyStackV2 || !m_services.staleMetadata)
        return;
    LOG_NOTICE(m_logger, "Registering ConfigManager as a stale metadata observer.");
    m_staleRegistration = m_services.staleMetadata->RegisterStaleMetaObserver(m_params.self.lock());
}

void ClientConfigManager::DeregisterStaleMetadataObserver()
{
    if (m_params.keyStackVersion < KeyStackV2 || !m_services.staleMetadata || m_staleRegistration == 0)
        return;
    m_services.staleMetadata->DeregisterStaleMetaObserver(m_staleRegistration);
    m_staleRegistration = 0;
}

void ClientConfigManager::OnVolmarkClientInitialization()
{
    m_commonKey.CreateCommonConfigKey(NestedAccess());
    if (m_commonKey.HasCommonConfigKey())
        LOG_NOTICE(m_logger, "Created common config key");
    else
        LOG_ERROR(m_logger, "Failed common config key");
}

void ClientConfigManager::OnUserLogin(std::shared_ptr<KeyRangeLocking::KeyRangeLockingBase> lockingActor,
                                      std::shared_ptr<UserCryptoConfig> userCrypto,
                                      std::shared_ptr<ServerCryptoConfig> serverCrypto)
{
    m_params.keyRangeLocking = std::move(lockingActor);
    m_params.userCrypto = std::move(userCrypto);
    m_params.serverCrypto = std::move(serverCrypto);
    EnsureMigratedLocalConfig();
    SetLocalConfigProvider();
    ClientInit();
}

void ClientConfigManager::OnUserLogout()
{
    m_params.keyRangeLocking.reset();
    m_params.userCrypto.reset();
    m_params.serverCrypto.reset();
    m_commonKey.ResetCommonConfigKey();
    DeregisterKeyObservers();
}

std::vector<ExtendedSetting> ClientConfigManager::GetLocalConfig()
{
    ExtendedSettingMap map;
    Provider().GetExtendedConfig(&map);
    std::vector<ExtendedSetting> result;
    for (auto& [name, setting] : map)
        if (m_params.settingsBuilder->Has(name) &&
            m_params.settingsBuilder->GetDefinition(name).GetTemplate().GetConfigurable() != SettingTemplate::No)
            result.push_back(std::move(setting));
    return result;
}

void ClientConfigManager::GetExtendedConfig(NodeId node, ExtendedSettingMap* out)
{
    if (m_params.userCrypto)
        ParseConfigRangeExtended(ConfigKeyValueHelper::GetClientNodeIdRange(node), out);
    ConfigManager::GetExtendedConfig(node, out);
}

void ClientConfigManager::PopulateSettings(NodeId node, const std::string& target, SettingMap* out)
{
    if (m_params.userCrypto)
        ParseConfigRange(ConfigKeyValueHelper::GetClientActorRange(node, target), out);
    ConfigManager::PopulateSettings(node, target, out);
}

bool ClientConfigManager::GetLocalSetting(SettingTemplate::Encryption kind, const std::string& target,
                                          const std::string& name, Setting* out)
{
    return Provider().GetSetting(kind, target, name, out);
}

void ClientConfigManager::SetLocalSettings(const SettingList& settings)
{
    Provider().SetSettings(settings);
}

void ClientConfigManager::DeleteLocalSettings(const std::vector<std::string>& names)
{
    Provider().DeleteSettings(names);
}

void ClientConfigManager::PopulateLocalSettings(const std::string& target, SettingMap* out)
{
    Provider().PopulateSettings(target, out);
}

Tuple ClientConfigManager::EncryptValue(SettingTemplate::Encryption kind, const ConstTuple& value)
{
    if (kind == SettingTemplate::ServerEncrypted)
    {
        if (!m_params.serverCrypto)
            VELOR_THROW(InvalidStateException("Missing server crypto: cannot store a server encrypted setting"));
        return m_params.serverCrypto->Encrypt(value);
    }
    if (kind == SettingTemplate::Client)
        return ClientEncrypt(value);
    return ConfigManager::EncryptValue(kind, value);
}

Tuple ClientConfigManager::DecryptValue(SettingTemplate::Encryption kind, const ConstTuple& value)
{
    if (kind == SettingTemplate::Client)
        return ClientDecrypt(value);
    return ConfigManager::DecryptValue(kind, value);
}

Tuple ClientConfigManager::ClientEncrypt(const ConstTuple& value) const
{
    std::string iv;
    const std::string cipher = GetClientCrypto()->EncryptClientSetting(T::Bytes(value), &iv);
    Tuple result;
    T::Append(&result, cipher);
    T::Append(&result, iv);
    return result;
}

Tuple ClientConfigManager::ClientDecrypt(const ConstTuple& value) const
{
    const auto crypto = GetClientCrypto();
    if (T::Count(value) < 2 || T::Tag(T::At(value, 0)) != Setting::String || T::Tag(T::At(value, 1)) != Setting::String)
        VELOR_THROW(CryptoException("Unable to decrypt client setting"));
    return T::FromBytes(crypto->DecryptClientSetting(T::Text(T::At(value, 0)), T::Text(T::At(value, 1))));
}

void ClientConfigManager::NotifyConfigChange(const std::string& target, const SettingList& settings)
{
    ConfigManager::NotifyConfigChange(target, settings);
    LOG_NOTICE(m_logger, "New config loaded: ", PrepareSettingsForLog(settings));
}

bool ClientConfigManager::ParseDefinitionForRemoteUpdate(const ConstTuple& key, SettingDefinition* out)
{
    if (!ConfigManager::ParseDefinitionForRemoteUpdate(key, out))
        return false;
    // A volmark-wide change of a setting this node overrides locally changes nothing here.
    try
    {
        return !(m_localProvider && m_localProvider->HasSetting(*out));
    }
    catch (const std::exception& e)
    {
        // Unreadable local settings must not swallow the remote change: report it.
        LOG_WARNING(m_logger, "Unable to read local settings: ", GetExceptionInnerWhat(e));
        return true;
    }
}

void ClientConfigManager::HandleBootstrapSettings(const std::string& target, const SettingList& settings)
{
    if (target != CONFIG_BOOTSTRAP_TARGET)
        return;
    try
    {
        HandleClientBootstrapSettings(settings);
    }
    catch (const std::exception& e)
    {
        LOG_WARNING(m_logger,
                    "Failed to take the common config key from the bootstrap settings: ", GetExceptionInnerWhat(e));
    }
}

void ClientConfigManager::HandleClientBootstrapSettings(const SettingList& settings)
{
    std::string text;
    if (!TryGetSettingByName(settings, COMMON_CONFIG_KEY, &text))
        return;
    SecureString key = ToSecureString(text);
    OPENSSL_cleanse(text.data(), text.size());
    m_commonKey.SetCommonConfigKey(key);
    SecureWipe(key);
}

} // namespace Config
