// Config::ConfigManager: its bootstrap definitions, construction, lifecycle, registration and remote
// updates; ConfigManager.h lists the files of its other concerns.

#include "ConfigManager/ConfigManager.h"

#include <algorithm>

#include "Common/Exception/CommonExceptions.h"
#include "ConfigManager/ConfigKeyValueHelper.h"
#include "ConfigManager/ServerCryptoConfig.h"
#include "ConfigManager/UserCryptoConfig.h"
#include "Settings/Detail/TupleAccess.h"

namespace Config
{

namespace T = Detail::TupleAccess;

namespace
{

SettingDefinition MakeBootstrapDefinition(const char* name, SettingTemplate::Encryption encryption, const char* help)
{
    return SettingDefinition(SettingKey{CONFIG_BOOTSTRAP_TARGET, name},
                             SettingTemplate(TupleElement(std::string()), SettingTemplate::Immediate,
                                             SettingTemplate::No, 2, encryption, SettingTemplate::GlobalOnly, help,
                                             ""));
}

} // namespace

const SettingDefinitionList& configBootstrapSettings()
{
    static const SettingDefinitionList list{
        MakeBootstrapDefinition(COMMON_CONFIG_KEY, SettingTemplate::Client,
                                "ConfigManager crypto key, client side encrypted"),
        MakeBootstrapDefinition(SERVER_COMMON_CONFIG_KEY, SettingTemplate::ServerEncrypted,
                                "ConfigManager crypto key, server side encrypted"),
    };
    return list;
}

namespace V6
{
const SettingDefinitionList& configBootstrapSettings()
{
    static const SettingDefinitionList list{
        MakeBootstrapDefinition(COMMON_CONFIG_KEY, SettingTemplate::Bootstrap,
                                "ConfigManager crypto key, client side encrypted"),
        MakeBootstrapDefinition(SERVER_COMMON_CONFIG_KEY, SettingTemplate::Bootstrap,
                                "ConfigManager crypto key, server side encrypted"),
    };
    return list;
}
} // namespace V6

// What the common-key helper calls while the manager creates the key: the manager's own operations,
// without taking the operation serializer again (the outer operation holds it).
class ConfigManager::Nested : public ConfigManagerBase
{
public:
    explicit Nested(ConfigManager& owner) : m_owner(owner) {}

    void RegisterDefinitions(const SettingDefinitionList& d) override { m_owner.RegisterDefinitions(d); }
    void RegisterDefinitionsForVersion(const VolmarkVersion& v) override { m_owner.RegisterDefinitionsForVersion(v); }
    SettingDefinitionList GetDefinitions() override { return m_owner.GetDefinitions(); }
    SettingDefinition GetDefinition(const std::string& t, const std::string& n) override
    {
        return m_owner.GetDefinition(t, n);
    }
    SettingDefinition GetDefinitionByFullName(const std::string& f) override
    {
        return m_owner.GetDefinitionByFullName(f);
    }
    SettingList RegisterActor(const std::string& t) override { return m_owner.RegisterActor(t); }
    SettingList RegisterActorForTargets(const std::string& a, const std::vector<std::string>& t) override
    {
        return m_owner.RegisterActorForTargets(a, t);
    }
    SettingList RegisterObserver(const std::string& o, const std::string& t) override
    {
        return m_owner.RegisterObserver(o, t);
    }
    void SetLocalConfig(const SettingList& s) override { m_owner.SetLocalConfigImpl(s); }
    void SetGlobalConfig(const SettingList& s) override { m_owner.SetGlobalConfigImpl(s); }
    void DeleteLocalConfig(const std::vector<std::string>& n) override { m_owner.DeleteLocalConfigImpl(n); }
    void DeleteGlobalConfig(const std::vector<std::string>& n) override { m_owner.DeleteGlobalConfigImpl(n); }
    EffectiveConfigMap GetEffectiveConfig() override { return m_owner.GetEffectiveConfig(); }
    std::vector<ExtendedSetting> GetLocalConfig() override { return m_owner.GetLocalConfig(); }
    std::vector<ExtendedSetting> GetGlobalConfig() override { return m_owner.GetGlobalConfig(); }
    ConfigStatusList GetConfigStatus() override { return m_owner.GetConfigStatus(); }
    SettingList GetTargetConfig(const std::string& t) override { return m_owner.GetTargetConfig(t); }
    Setting GetTargetSetting(const std::string& t, const std::string& n) override
    {
        return m_owner.GetTargetSetting(t, n);
    }
    bool TryGetSetting(const std::string& t, const std::string& n, GetSettingScope s, Setting* o) override
    {
        return m_owner.TryGetSetting(t, n, s, o);
    }

private:
    ConfigManager& m_owner;
};

ConfigManager::ConfigManager(ConfigManagerParams params)
    : m_params(std::move(params)), m_logger("ConfigManager"), m_nested(std::make_unique<Nested>(*this))
{
    if (!m_params.settingsBuilder)
        m_params.settingsBuilder = std::make_unique<ConfigSettingsBuilder>();
}

ConfigManager::~ConfigManager() = default;

ConfigManagerBase& ConfigManager::NestedAccess()
{
    return *m_nested;
}

// ---- lifecycle, definitions, registration ---------------------------------------------------------------

void ConfigManager::OnStart()
{
    RegisterDefinitions(m_params.keyStackVersion > KeyStackV2 ? configBootstrapSettings()
                                                              : V6::configBootstrapSettings());
    if (m_params.metaStore)
    {
        m_legacyCrypto = std::make_unique<LegacyCryptoHelper>(m_params.keyStackVersion);
        m_legacySettings = std::make_unique<LegacySettingsHelper>(
            m_params.fsConfig.get(), m_legacyCrypto.get(), m_params.settingsBuilder.get(), m_params.keyStackVersion);
    }
}

void ConfigManager::OnStop()
{
    DeregisterKeyObservers();
}

SettingDefinitionList ConfigManager::FilterDefinitions(const SettingDefinitionList& definitions) const
{
    SettingDefinitionList kept;
    for (const auto& definition : definitions)
    {
        switch (definition.GetEncryption())
        {
        case SettingTemplate::Client:
            if (!IsServer())
                kept.push_back(definition);
            break;
        case SettingTemplate::Common:
        case SettingTemplate::Bootstrap:
        case SettingTemplate::ServerEncrypted:
            kept.push_back(definition);
            break;
        case SettingTemplate::Server:
            if (SupportsEncryptionServer())
                kept.push_back(definition);
            break;
        default:
            break;
        }
    }
    return kept;
}

void ConfigManager::RegisterDefinitions(const SettingDefinitionList& definitions)
{
    m_params.settingsBuilder->RegisterDefinitions(FilterDefinitions(definitions));
}

void ConfigManager::RegisterDefinitionsForVersion(const VolmarkVersion& version)
{
    m_params.settingsBuilder->RegisterDefinitionsForVersion(version);
}

SettingDefinitionList ConfigManager::GetDefinitions()
{
    SettingDefinitionList result;
    for (const auto& [key, definition] : m_params.settingsBuilder->GetDefinitions())
        result.push_back(definition);
    return result;
}

SettingDefinition ConfigManager::GetDefinition(const std::string& target, const std::string& name)
{
    return m_params.settingsBuilder->GetDefinition(target, name);
}

SettingDefinition ConfigManager::GetDefinitionByFullName(const std::string& fullName)
{
    return m_params.settingsBuilder->GetDefinition(fullName);
}

SettingList ConfigManager::RegisterActor(const std::string& target)
{
    if (target.empty())
        VELOR_THROW(InvalidArgumentException("Empty actor/target name"));
    if (m_targets.count(target) != 0)
        VELOR_THROW(InvalidStateException("Configurable actor or target already registered: " + target));
    m_targets.insert(target);
    return GetTargetConfig(target);
}

SettingList ConfigManager::RegisterActorForTargets(const std::string& actor, const std::vector<std::string>& targets)
{
    if (actor.empty())
        VELOR_THROW(InvalidArgumentException("Empty actor name"));
    SettingList result;
    for (const auto& target : targets)
    {
        m_targetActors.emplace(target, actor);
        SettingList settings = RegisterActor(target);
        result.insert(result.end(), settings.begin(), settings.end());
    }
    return result;
}

SettingList ConfigManager::RegisterObserver(const std::string& observer, const std::string& target)
{
    m_observers[target].push_back(observer);
    return GetTargetConfig(target);
}

std::string ConfigManager::GetTargetActorName(const std::string& target) const
{
    const auto it = m_targetActors.find(target);
    return it == m_targetActors.end() ? target : it->second;
}

void ConfigManager::RegisterKeyObserver(const TupleRange& range)
{
    if (!m_params.metaStoreObservable)
        return;
    const uint32_t id = m_params.metaStoreObservable->RegisterObserver(
        MakeNotificationFilter(range), m_params.self.lock(), MetaStoreObservable::AllKeys);
    m_observerRegistrations.push_back(id);
}

void ConfigManager::DeregisterKeyObservers()
{
    if (m_params.metaStoreObservable)
        for (uint32_t id : m_observerRegistrations)
            m_params.metaStoreObservable->DeregisterObserver(id);
    m_observerRegistrations.clear();
}

LegacySettingsHelper::Crypto ConfigManager::LegacyCrypto() const
{
    return LegacySettingsHelper::Crypto{m_params.userCrypto.get(), m_params.serverCrypto.get()};
}

std::shared_ptr<UserCryptoConfig> ConfigManager::GetClientCrypto() const
{
    if (!m_params.userCrypto)
        VELOR_THROW(AssertionFailedException("Missing client crypto"));
    return m_params.userCrypto;
}

// ---- remote updates ---------------------------------------------------------------------------------------

void ConfigManager::OnRemoteUpdates(const MetaStoreRemoteUpdates& updates)
{
    // One entry per setting and target: a setting changed several times in one batch is reported once,
    // with its latest value, at the place of its first change.
    std::map<std::string, SettingList> byTarget;
    if (m_legacySettings)
        m_legacySettings->HandleOnRemoteUpdates(updates, LegacyCrypto(), &byTarget);
    for (const auto& update : updates)
    {
        if (!update)
            continue;
        Setting setting;
        if (!GetAffectedOnRemoteUpdate(*update, &setting))
            continue;
        SettingList& list = byTarget[setting.GetTargetName()];
        const auto same = std::find_if(
            list.begin(), list.end(), [&](const Setting& s) { return s.GetSettingName() == setting.GetSettingName(); });
        if (same != list.end())
            *same = setting;
        else
            list.push_back(setting);
    }
    if (m_observerRegistrations.empty())
        return;
    for (const auto& [target, settings] : byTarget)
    {
        NotifyConfigChange(target, settings);
        HandleBootstrapSettings(target, settings);
    }
}

bool ConfigManager::GetAffectedOnRemoteUpdate(const MetaStoreRemoteUpdate& update, Setting* out)
{
    try
    {
        if (T::Count(update.key) == 0 || T::Scalar(T::At(update.key, 0)) != ConfigKeyValueHelper::CONFIG_PARTITION)
            return false;
    }
    catch (const std::exception&)
    {
        return false;
    }
    SettingDefinition definition;
    if (!ParseDefinitionForRemoteUpdate(update.key, &definition))
        return false;
    if (update.operation == KeyStoreOperation::Delete)
        return TryGetSetting(definition.GetFullName(), Effective, out);
    if (update.operation == KeyStoreOperation::Put && update.value)
    {
        if (!ParseDefinition(update.key, &definition))
            return false;
        return ParseSetting(definition, *update.value, out);
    }
    return false;
}

bool ConfigManager::ParseDefinitionForRemoteUpdate(const ConstTuple& key, SettingDefinition* out)
{
    try
    {
        if (ConfigKeyValueHelper::GetNodeId(key) != 0)
            return false;
    }
    catch (const std::exception&)
    {
        return false;
    }
    return ParseDefinition(key, out);
}

} // namespace Config
