#include "ConfigManager/ConfigManager.h"

#include <algorithm>

#include "Common/Exception/CommonExceptions.h"
#include "ConfigManager/ConfigKeyValueHelper.h"
#include "FileSystem/Common/ServerCryptoConfig.h"
#include "FileSystem/Common/UserCryptoConfig.h"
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

KeyRangeQuery MakeRangeQuery(const TupleRange& range)
{
    return KeyRangeQuery(range, KeyRangeQuery::LIVE_SNAPSHOT,
                         QueryLimit{QueryLimit::UNLIMITED_KEYS, QueryLimit::UNLIMITED_SIZE});
}

std::string ExceptionText(const std::exception& e)
{
    return GetExceptionInnerWhat(e);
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

// Holds the operation serializer for one outer set or delete.
class ConfigManager::OperationScope
{
public:
    explicit OperationScope(ConfigManager& owner) : m_owner(owner)
    {
        if (m_owner.m_params.serializer)
            m_owner.m_params.serializer->Acquire();
        ++m_owner.m_operationDepth;
    }
    ~OperationScope()
    {
        --m_owner.m_operationDepth;
        if (m_owner.m_params.serializer)
            m_owner.m_params.serializer->Release();
    }
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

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

std::chrono::steady_clock::time_point ConfigManager::Now() const
{
    return m_params.clock ? m_params.clock() : std::chrono::steady_clock::now();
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
    if (update.kind == MetaStoreRemoteUpdate::Delete)
        return TryGetSetting(definition.GetFullName(), Effective, out);
    if (update.kind == MetaStoreRemoteUpdate::Put && update.value)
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

// ---- reading --------------------------------------------------------------------------------------------

bool ConfigManager::TryGetSetting(const std::string& target, const std::string& name, GetSettingScope scope,
                                  Setting* out)
{
    return TryGetSetting(SettingDefinition::ConstructFullName(target, name), scope, out);
}

bool ConfigManager::TryGetSetting(const std::string& fullName, GetSettingScope scope, Setting* out)
{
    const SettingDefinition definition = m_params.settingsBuilder->GetDefinition(fullName);
    if (m_legacySettings)
    {
        Setting legacy;
        bool found = false;
        if (m_legacySettings->TryGetSetting(definition, LegacyCrypto(), &legacy, &found))
        {
            if (scope == Default || scope == Local)
                return false;
            if (found)
            {
                *out = legacy;
                return true;
            }
            if (scope == Global)
                return false;
            *out = definition.GetDefaultValue();
            return true;
        }
    }
    const auto kind = definition.GetEncryption();
    const std::string& target = definition.GetTargetName();
    const std::string& name = definition.GetSettingName();
    if (scope == Effective || scope == Local)
    {
        const bool found = m_params.nodeId != 0 ? GetLocalSetting(kind, target, name, out)
                                                : GetSetting(kind, NodeId(0), target, name, out);
        if (found)
            return true;
        if (scope == Local)
            return false;
    }
    if (scope == Effective || scope == Global)
    {
        if (GetSetting(kind, NodeId(0), target, name, out))
            return true;
        if (scope == Global)
            return false;
    }
    *out = definition.GetDefaultValue();
    return true;
}

Setting ConfigManager::GetTargetSetting(const std::string& target, const std::string& name)
{
    Setting setting;
    const std::string fullName = SettingDefinition::ConstructFullName(target, name);
    if (!TryGetSetting(fullName, Effective, &setting))
        VELOR_THROW(InvalidKeyException("Invalid key " + fullName));
    return setting;
}

bool ConfigManager::GetSetting(SettingTemplate::Encryption kind, NodeId node, const std::string& target,
                               const std::string& name, Setting* out)
{
    if (!m_params.metaStore)
        return false;
    const Tuple key = ConfigKeyValueHelper::MakeKey(kind, node, target, name);
    auto iterator = m_params.metaStore->GetIterator(KeyRangeQuery::MakeSingleton(key));
    if (!iterator->IsValid())
        return false;
    SettingDefinition definition;
    if (!ParseDefinition(iterator->GetKey(), &definition))
        return false;
    return ParseSetting(definition, iterator->GetValue(), out);
}

bool ConfigManager::HasSetting(NodeId node, const SettingDefinition& definition)
{
    if (!m_params.metaStore)
        return false;
    const Tuple key = ConfigKeyValueHelper::MakeKey(definition.GetEncryption(), node, definition.GetTargetName(),
                                                    definition.GetSettingName());
    return m_params.metaStore->GetIterator(KeyRangeQuery::MakeSingleton(key))->IsValid();
}

SettingList ConfigManager::GetTargetConfig(const std::string& target)
{
    if (m_legacySettings)
    {
        SettingList legacy;
        if (m_legacySettings->GetTargetConfig(target, LegacyCrypto(), &legacy))
            return legacy;
    }
    SettingMap map;
    if (m_params.nodeId != 0)
    {
        PopulateLocalSettings(target, &map);
        PopulateLocalSettings(ConfigKeyValueHelper::SYSTEM_TARGET, &map);
    }
    PopulateSettings(NodeId(0), target, &map);
    PopulateSettings(NodeId(0), ConfigKeyValueHelper::SYSTEM_TARGET, &map);
    PopulateFromDefaults(target, &map);
    SettingList result;
    result.reserve(map.size());
    for (auto& [name, setting] : map)
        result.push_back(std::move(setting));
    return result;
}

void ConfigManager::PopulateSettings(NodeId node, const std::string& target, SettingMap* out)
{
    if (HasCrypto())
    {
        ParseConfigRange(ConfigKeyValueHelper::GetCommonActorRange(node, target), out);
        ParseConfigRange(ConfigKeyValueHelper::GetServerEncryptedActorRange(node, target), out);
    }
    ParseConfigRange(ConfigKeyValueHelper::GetBootstrapActorRange(node, target), out);
}

void ConfigManager::PopulateFromDefaults(const std::string& target, SettingMap* out)
{
    for (const auto& [key, definition] : m_params.settingsBuilder->GetDefinitions())
    {
        if (definition.GetTargetName() != target && definition.GetTargetName() != ConfigKeyValueHelper::SYSTEM_TARGET)
            continue;
        const std::string fullName = definition.GetFullName();
        if (out->count(fullName) != 0)
            continue;
        Setting value;
        const bool masked = HandleServerEncryptedSetting(
            definition,
            [&](const TupleElement& element)
            { value = Setting::Deserialize(definition.GetTargetName(), definition.GetSettingName(), element); },
            true);
        out->emplace(fullName, masked ? value : definition.GetDefaultValue());
    }
}

void ConfigManager::ParseConfigRange(const TupleRange& range, SettingMap* out)
{
    if (!m_params.metaStore)
        return;
    auto iterator = m_params.metaStore->GetIterator(MakeRangeQuery(range));
    for (; iterator->IsValid(); iterator->MoveNext())
    {
        SettingDefinition definition;
        if (!ParseDefinition(iterator->GetKey(), &definition))
            continue;
        Setting setting;
        if (ParseSetting(definition, iterator->GetValue(), &setting))
            out->emplace(setting.GetFullName(), std::move(setting));
    }
}

void ConfigManager::ParseConfigRangeExtended(const TupleRange& range, ExtendedSettingMap* out)
{
    if (!m_params.metaStore)
        return;
    auto iterator = m_params.metaStore->GetIterator(MakeRangeQuery(range));
    for (; iterator->IsValid(); iterator->MoveNext())
    {
        SettingDefinition definition;
        if (!ParseDefinition(iterator->GetKey(), &definition))
            continue;
        const auto scope =
            ConfigKeyValueHelper::GetNodeId(iterator->GetKey()) != 0 ? ExtendedSetting::Local : ExtendedSetting::Global;
        ExtendedSetting setting;
        if (ParseExtendedSetting(definition, iterator->GetValue(), scope, &setting))
            out->emplace(setting.GetFullName(), std::move(setting));
    }
}

bool ConfigManager::ParseDefinition(const ConstTuple& key, SettingDefinition* out)
{
    try
    {
        const std::string target = ConfigKeyValueHelper::GetActorName(key);
        const std::string name = ConfigKeyValueHelper::GetSettingName(key);
        *out = m_params.settingsBuilder->GetDefinition(target, name);
        const bool local = ConfigKeyValueHelper::GetNodeId(key) != 0;
        if (local ? !out->GetTemplate().AllowsLocal() : !out->GetTemplate().AllowsGlobal())
            return false;
        return ValidateSettingEncryption(*out, ConfigKeyValueHelper::GetEncryption(key));
    }
    catch (const InvalidKeyException&)
    {
        LOG_DEBUG(m_logger, "Unknown config: ", key.ToPrettyString());
        return false;
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(m_logger, "Invalid config: ", key.ToPrettyString(), " ", ExceptionText(e));
        return false;
    }
}

bool ConfigManager::IsKindAccepted(SettingTemplate::Encryption kind) const
{
    if (kind < 1 || kind > 5)
        return false;
    if (kind == SettingTemplate::Client && IsServer())
        return false;
    if (kind == SettingTemplate::Server && !SupportsEncryptionServer())
        return false;
    return true;
}

bool ConfigManager::ValidateSettingEncryption(const SettingDefinition& definition, SettingTemplate::Encryption kind)
{
    if (kind != definition.GetEncryption())
    {
        LOG_ERROR(m_logger, "The configuration setting ", definition.GetFullName(),
                  " has encryption restrictions. See setting help for more information.");
        return false;
    }
    if (!IsKindAccepted(kind))
    {
        LOG_ERROR(m_logger, "Unsupported setting encryption for ", definition.GetFullName());
        return false;
    }
    return true;
}

bool ConfigManager::HandleServerEncryptedSetting(const SettingDefinition& definition,
                                                 const std::function<void(const TupleElement&)>& callback,
                                                 bool serverFlag)
{
    if (definition.GetEncryption() != SettingTemplate::ServerEncrypted)
        return false;
    if (IsServer() && serverFlag)
        return false;
    const std::string masked = ENCRYPTED_TEXT;
    callback(TupleElement(masked));
    return true;
}

bool ConfigManager::ParseSettingCommon(const SettingDefinition& definition, const ConstTuple& value, bool serverFlag,
                                       const std::function<void(const TupleElement&)>& deserialise)
{
    try
    {
        if (HandleServerEncryptedSetting(definition, deserialise, serverFlag))
            return true;
        const Tuple decrypted = DecryptValue(definition.GetEncryption(), value);
        const TupleElement element = T::At(decrypted, 0);
        if (m_legacyCrypto)
        {
            const auto plain =
                m_legacyCrypto->TryDecrypt(definition, element, m_params.userCrypto.get(), m_params.serverCrypto.get());
            if (plain)
            {
                deserialise(TupleElement(*plain));
                return true;
            }
        }
        deserialise(element);
        return true;
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(m_logger, "Invalid config: ", ExceptionText(e));
        return false;
    }
}

bool ConfigManager::ParseSetting(const SettingDefinition& definition, const ConstTuple& value, Setting* out)
{
    return ParseSettingCommon(
        definition, value, true,
        [&](const TupleElement& element)
        { *out = Setting::Deserialize(definition.GetTargetName(), definition.GetSettingName(), element); });
}

bool ConfigManager::ParseExtendedSetting(const SettingDefinition& definition, const ConstTuple& value,
                                         ExtendedSetting::Scope scope, ExtendedSetting* out)
{
    return ParseSettingCommon(definition, value, false,
                              [&](const TupleElement& element) {
                                  *out = ExtendedSetting::Deserialize(definition.GetTargetName(),
                                                                      definition.GetSettingName(), element, scope);
                              });
}

void ConfigManager::GetExtendedConfig(NodeId node, ExtendedSettingMap* out)
{
    if (HasCrypto())
    {
        ParseConfigRangeExtended(ConfigKeyValueHelper::GetCommonNodeIdRange(node), out);
        ParseConfigRangeExtended(ConfigKeyValueHelper::GetServerEncryptedRange(node), out);
    }
    ParseConfigRangeExtended(ConfigKeyValueHelper::GetBootstrapNodeIdRange(node), out);
}

std::vector<ExtendedSetting> ConfigManager::GetGlobalConfig()
{
    ExtendedSettingMap map;
    GetExtendedConfig(NodeId(0), &map);
    std::vector<ExtendedSetting> result;
    for (auto& [name, setting] : map)
        if (m_params.settingsBuilder->GetDefinition(name).GetTemplate().GetConfigurable() != SettingTemplate::No)
            result.push_back(std::move(setting));
    return result;
}

SettingList ConfigManager::GetCurrentSettings(const std::vector<std::string>& names, bool checkLocality, NodeId node)
{
    SettingList result;
    for (const auto& name : names)
    {
        Setting setting;
        if (!TryGetSetting(name, Effective, &setting))
            continue;
        if (checkLocality)
        {
            const auto& definition = m_params.settingsBuilder->GetDefinition(name);
            const bool allowed =
                node != 0 ? definition.GetTemplate().AllowsLocal() : definition.GetTemplate().AllowsGlobal();
            if (!allowed)
                VELOR_THROW(
                    InvalidArgumentException("The setting " + definition.GetFullName() + " has a mismatched locality"));
        }
        result.push_back(std::move(setting));
    }
    return result;
}

EffectiveConfigMap ConfigManager::GetEffectiveConfig()
{
    EffectiveConfigMap map;
    for (const auto& target : m_targets)
    {
        if (m_params.targets)
            if (auto actor = m_params.targets->GetConfigurable(GetTargetActorName(target)))
                for (auto& [name, entry] : actor->GetVariableEffectiveConfig())
                    map.emplace(name, std::move(entry));
        for (auto& setting : GetTargetConfig(target))
        {
            const std::string fullName = setting.GetFullName();
            map.emplace(fullName, EffectiveConfig{std::nullopt, std::move(setting)});
        }
    }
    return map;
}

EffectiveConfig& ConfigManager::AddEffectiveConfig(EffectiveConfigMap* map, const std::string& target,
                                                   const std::string& name, const TupleElement& value,
                                                   const std::optional<std::string>& evaluatedDefault)
{
    EffectiveConfig entry;
    entry.evaluatedDefault = evaluatedDefault;
    if (value.GetType() != TupleElementType::Empty)
        entry.effectiveValue = Setting::Deserialize(target, name, value);
    return map->emplace(SettingDefinition::ConstructFullName(target, name), std::move(entry)).first->second;
}

EffectiveConfig& ConfigManager::AddNullEffectiveConfig(EffectiveConfigMap* map, const std::string& target,
                                                       const std::string& name)
{
    return map->emplace(SettingDefinition::ConstructFullName(target, name), EffectiveConfig{}).first->second;
}

bool ConfigManager::TryGetSettingByName(const SettingList& list, const std::string& name, std::string* out)
{
    for (const auto& setting : list)
    {
        if (setting.GetSettingName() != name)
            continue;
        *out = setting.ToString();
        return true;
    }
    return false;
}

// ---- encryption -----------------------------------------------------------------------------------------

bool ConfigManager::IsEncryptedKind(const SettingDefinition& definition) const
{
    const auto kind = definition.GetEncryption();
    if (kind == SettingTemplate::Client || kind == SettingTemplate::Common || kind == SettingTemplate::ServerEncrypted)
        return true;
    return m_legacyCrypto && m_legacyCrypto->IsLegacyEncrypted(definition);
}

Tuple ConfigManager::MakeValue(const SettingDefinition& definition, const Setting& setting)
{
    const TupleElement element = setting.Serialize();
    if (m_legacyCrypto)
    {
        const auto cipher =
            m_legacyCrypto->TryEncrypt(definition, element, m_params.userCrypto.get(), m_params.serverCrypto.get());
        if (cipher)
            return T::MakeOne(*cipher);
    }
    return T::MakeOne(element);
}

Tuple ConfigManager::CreateSettingValue(SettingTemplate::Encryption kind, const SettingDefinition& definition,
                                        const Setting& setting)
{
    return EncryptValue(kind, MakeValue(definition, setting));
}

Tuple ConfigManager::EncryptValue(SettingTemplate::Encryption kind, const ConstTuple& value)
{
    if (kind == SettingTemplate::Common)
    {
        if (!m_commonKey.HasCommonConfigKey())
            CreateCommonConfigKey();
        return CommonEncrypt(value);
    }
    return Tuple(value);
}

Tuple ConfigManager::DecryptValue(SettingTemplate::Encryption kind, const ConstTuple& value)
{
    if (kind == SettingTemplate::Common)
        return CommonDecrypt(value);
    return Tuple(value);
}

Tuple ConfigManager::CommonEncrypt(const ConstTuple& value)
{
    std::string iv;
    const std::string cipher = m_commonKey.EncryptCommon(T::Bytes(value), &iv);
    Tuple result;
    T::Append(&result, cipher);
    T::Append(&result, iv);
    return result;
}

Tuple ConfigManager::CommonDecrypt(const ConstTuple& value)
{
    const std::string cipher = T::Text(T::At(value, 0));
    const std::string iv = T::Text(T::At(value, 1));
    return T::FromBytes(m_commonKey.DecryptCommon(cipher, iv));
}

void ConfigManager::CreateCommonConfigKey()
{
    LOG_NOTICE(m_logger, "Creating common config key...");
    LockCommonConfigKey();
    struct Unlock
    {
        ConfigManager& owner;
        ~Unlock()
        {
            try
            {
                owner.UnlockCommonConfigKey();
            }
            catch (const std::exception& e)
            {
                LOG_WARNING(owner.m_logger, "Failed to unlock the common config key: ", ExceptionText(e));
            }
        }
    } unlock{*this};

    if (m_commonKey.LoadClientCommonConfigKey(NestedAccess()))
    {
        LOG_WARNING(m_logger, "Common config key created by another node!");
        return;
    }
    try
    {
        m_commonKey.CreateCommonConfigKey(NestedAccess());
        LOG_NOTICE(m_logger, "Created common config key");
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(m_logger, "Failed to create common config key: ", ExceptionText(e));
    }
}

// ---- locks ----------------------------------------------------------------------------------------------

KeyRangeLocking::LockParams ConfigManager::MakeConfigLockParams() const
{
    KeyRangeLocking::LockParams params;
    const KeyRangeLocking::LockOwner owner{m_params.nodeId, 0};
    for (const auto& range :
         {ConfigKeyValueHelper::GetClientNodeIdRange(NodeId(0)), ConfigKeyValueHelper::GetCommonNodeIdRange(NodeId(0)),
          ConfigKeyValueHelper::GetBootstrapNodeIdRange(NodeId(0))})
        params.ranges.push_back(
            {owner, KeyRangeLocking::LockType::Exclusive, range, KeyRangeLocking::LOCK_DURATION_SECONDS});
    params.retryWindowSeconds = KeyRangeLocking::LOCK_RETRY_WINDOW_SECONDS;
    params.timeoutSeconds = LOCK_TIMEOUT_SECONDS;
    return params;
}

std::vector<KeyRangeLocking::UnlockRangeParams> ConfigManager::MakeConfigUnlockParams() const
{
    std::vector<KeyRangeLocking::UnlockRangeParams> result;
    for (const auto& range : MakeConfigLockParams().ranges)
        result.push_back({range.owner, range.range});
    return result;
}

void ConfigManager::LockConfig(NodeId node)
{
    if (node != 0 || !m_params.keyRangeLocking)
        return;
    // A nested operation (the global set that stores a new common key) runs while the outer operation
    // holds the lock: count it instead of asking again, so that its end does not release the outer lock.
    if (m_configLockDepth > 0)
    {
        ++m_configLockDepth;
        return;
    }
    if (!m_params.keyRangeLocking->Lock(MakeConfigLockParams()))
        VELOR_THROW(LockingException("Failed to lock the config range!"));
    m_configLockDepth = 1;
    m_configLockTakenAt = Now();
}

void ConfigManager::UnlockConfig(NodeId node)
{
    if (node != 0 || !m_params.keyRangeLocking || m_configLockDepth == 0)
        return;
    if (--m_configLockDepth > 0)
        return;
    m_params.keyRangeLocking->UnlockRange(MakeConfigUnlockParams());
}

void ConfigManager::EnsureConfigLock(bool mustHold)
{
    if (m_configLockDepth == 0 || !m_params.keyRangeLocking)
        return;
    const auto age = Now() - m_configLockTakenAt;
    if (age < std::chrono::seconds(KeyRangeLocking::LOCK_DURATION_SECONDS / 2))
        return;
    // Renew with the same owner and ranges before the lock can run out under a long wait.
    if (m_params.keyRangeLocking->Lock(MakeConfigLockParams()))
    {
        m_configLockTakenAt = Now();
        return;
    }
    if (mustHold)
        VELOR_THROW(LockingException("Failed to lock the config range!"));
    // The change is already written; what remains is telling components about it.
    LOG_WARNING(m_logger, "Failed to renew the config range lock while notifying");
    m_configLockTakenAt = Now();
}

void ConfigManager::LockCommonConfigKey()
{
    if (!m_params.keyRangeLocking)
        return;
    KeyRangeLocking::LockParams params;
    Tuple key;
    T::Append(&key, static_cast<uint8_t>(1));
    T::Append(&key, TupleElement(m_params.volmarkId));
    T::Append(&key, std::string(COMMON_CONFIG_KEY));
    params.ranges.push_back({KeyRangeLocking::LockOwner{m_params.nodeId, 0}, KeyRangeLocking::LockType::Exclusive,
                             TupleRange(Tuple(key), Tuple(key)), KeyRangeLocking::LOCK_DURATION_SECONDS});
    params.retryWindowSeconds = KeyRangeLocking::LOCK_RETRY_WINDOW_SECONDS;
    params.timeoutSeconds = LOCK_TIMEOUT_SECONDS;
    if (!m_params.keyRangeLocking->Lock(params))
        VELOR_THROW(LockingException("Failed to lock the common config key!"));
    if (m_params.synchronizer)
        m_params.synchronizer->Synchronize();
}

void ConfigManager::UnlockCommonConfigKey()
{
    if (!m_params.keyRangeLocking)
        return;
    Tuple key;
    T::Append(&key, static_cast<uint8_t>(1));
    T::Append(&key, TupleElement(m_params.volmarkId));
    T::Append(&key, std::string(COMMON_CONFIG_KEY));
    m_params.keyRangeLocking->UnlockRange({KeyRangeLocking::UnlockRangeParams{
        KeyRangeLocking::LockOwner{m_params.nodeId, 0}, TupleRange(Tuple(key), Tuple(key))}});
}

// ---- setting and deleting -------------------------------------------------------------------------------

SettingList ConfigManager::MatchSettings(const SettingList& settings)
{
    SettingList result;
    result.reserve(settings.size());
    for (const auto& setting : settings)
        result.push_back(m_params.settingsBuilder->GetDefinition(setting.GetFullName()).CreateSetting(setting));
    return result;
}

void ConfigManager::SetLocalConfig(const SettingList& settings)
{
    OperationScope scope(*this);
    SetLocalConfigImpl(settings);
}

void ConfigManager::SetGlobalConfig(const SettingList& settings)
{
    OperationScope scope(*this);
    SetGlobalConfigImpl(settings);
}

void ConfigManager::DeleteLocalConfig(const std::vector<std::string>& names)
{
    OperationScope scope(*this);
    DeleteLocalConfigImpl(names);
}

void ConfigManager::DeleteGlobalConfig(const std::vector<std::string>& names)
{
    OperationScope scope(*this);
    DeleteGlobalConfigImpl(names);
}

void ConfigManager::SetLocalConfigImpl(const SettingList& settings)
{
    const SettingList items = MatchSettings(settings);
    const auto& builder = *m_params.settingsBuilder;
    for (const auto& item : items)
    {
        const auto kind = builder.GetDefinition(item.GetFullName()).GetEncryption();
        if (kind == SettingTemplate::Common || kind == SettingTemplate::ServerEncrypted)
            VELOR_THROW(InvalidArgumentException("The setting " + item.GetFullName() + " cannot be set locally."));
    }
    for (const auto& item : items)
        if (builder.GetDefinition(item.GetFullName()).GetTemplate().GetConfigurable() == SettingTemplate::HubOnly &&
            !IsServer())
            VELOR_THROW(InvalidArgumentException("Trying to set hub only setting from a client."));
    for (const auto& item : items)
        if (!builder.GetDefinition(item.GetFullName()).GetTemplate().AllowsLocal())
            VELOR_THROW(InvalidArgumentException("Trying to set global only setting locally. Use --global option."));
    if (m_legacySettings && m_legacySettings->SetLocalConfig(settings))
        return;
    SetConfig(m_params.nodeId, items);
}

void ConfigManager::SetGlobalConfigImpl(const SettingList& settings)
{
    const SettingList items = MatchSettings(settings);
    const auto& builder = *m_params.settingsBuilder;
    for (const auto& item : items)
        if (builder.GetDefinition(item.GetFullName()).GetTemplate().GetConfigurable() == SettingTemplate::HubOnly &&
            !IsServer())
            VELOR_THROW(InvalidArgumentException("Trying to set hub only setting from a client."));
    for (const auto& item : items)
        if (!builder.GetDefinition(item.GetFullName()).GetTemplate().AllowsGlobal())
            VELOR_THROW(
                InvalidArgumentException("Trying to set local only setting globally. Do not use --global option."));
    if (m_legacySettings && m_legacySettings->SetGlobalConfig(items, LegacyCrypto()))
    {
        std::map<std::string, SettingList> byTarget;
        for (const auto& setting : settings)
            byTarget[setting.GetTargetName()].push_back(setting);
        for (const auto& [target, list] : byTarget)
            NotifyConfigChange(target, list);
        return;
    }
    SetConfig(NodeId(0), items);
}

void ConfigManager::SetConfig(NodeId node, const SettingList& settings)
{
    for (const auto& setting : settings)
        if (!IsKindAccepted(m_params.settingsBuilder->GetDefinition(setting.GetFullName()).GetEncryption()))
            VELOR_THROW(InvalidArgumentException("Unsupported setting encryption!"));

    if (std::none_of(settings.begin(), settings.end(),
                     [&](const Setting& setting) { return IsNewSettingDifferent(node, setting); }))
        return;

    LockConfig(node);
    struct Unlock
    {
        ConfigManager& owner;
        NodeId node;
        ~Unlock()
        {
            try
            {
                owner.UnlockConfig(node);
            }
            catch (const std::exception& e)
            {
                LOG_WARNING(owner.m_logger, "Failed to unlock the config range: ", ExceptionText(e));
            }
        }
    } unlock{*this, node};

    SettingList previous;
    for (const auto& setting : settings)
    {
        Setting current;
        if (TryGetSetting(setting.GetFullName(), Effective, &current))
            previous.push_back(std::move(current));
    }

    if (node != 0)
        SetLocalSettings(settings);
    else
        SetKeys(NodeId(0), settings);

    LOG_NOTICE(m_logger, "New config stored (node=", static_cast<uint32_t>(node),
               "):", PrepareSettingsForLog(settings));
    NotifyModifiedSettings(previous);
}

bool ConfigManager::IsNewSettingDifferent(NodeId node, const Setting& setting)
{
    try
    {
        const auto& definition = m_params.settingsBuilder->GetDefinition(setting.GetFullName());
        Setting stored;
        const bool found = node != 0 ? GetLocalSetting(definition.GetEncryption(), definition.GetTargetName(),
                                                       definition.GetSettingName(), &stored)
                                     : GetSetting(definition.GetEncryption(), NodeId(0), definition.GetTargetName(),
                                                  definition.GetSettingName(), &stored);
        return !found || stored != setting;
    }
    catch (const std::exception&)
    {
        return true;
    }
}

void ConfigManager::SetKeys(NodeId node, const SettingList& settings)
{
    if (!m_params.metaStore)
        VELOR_THROW(InvalidStateException("No key store for settings"));
    auto batch = m_params.metaStore->CreateWriteBatch();
    for (const auto& setting : settings)
        SetKey(node, setting, *batch);
    // Creating the common key may have waited long on the hub: the lock must still be ours before we write.
    EnsureConfigLock(true);
    m_params.metaStore->Commit(batch);
}

void ConfigManager::SetKey(NodeId node, const Setting& setting, TupleWriteBatch& batch)
{
    const auto& definition = m_params.settingsBuilder->GetDefinition(setting.GetFullName());
    const Tuple key = ConfigKeyValueHelper::MakeKey(definition.GetEncryption(), node, definition.GetTargetName(),
                                                    definition.GetSettingName());
    const Tuple value = CreateSettingValue(definition.GetEncryption(), definition, setting);
    batch.Put(key, value);
}

void ConfigManager::DeleteLocalConfigImpl(const std::vector<std::string>& names)
{
    for (const auto& name : names)
        if (m_params.settingsBuilder->GetDefinition(name).GetTemplate().GetConfigurable() == SettingTemplate::HubOnly &&
            !IsServer())
            VELOR_THROW(InvalidArgumentException("Trying to delete hub only setting from a client."));
    if (m_legacySettings && m_legacySettings->DeleteLocalConfig(names))
        return;
    DeleteConfig(m_params.nodeId, names);
}

void ConfigManager::DeleteGlobalConfigImpl(const std::vector<std::string>& names)
{
    for (const auto& name : names)
        if (m_params.settingsBuilder->GetDefinition(name).GetTemplate().GetConfigurable() == SettingTemplate::HubOnly &&
            !IsServer())
            VELOR_THROW(InvalidArgumentException("Trying to delete hub only setting from a client."));
    if (m_legacySettings && m_legacySettings->DeleteGlobalConfig(names))
    {
        NotifyModifiedSettings(GetCurrentSettings(names, false, NodeId(0)));
        return;
    }
    DeleteConfig(NodeId(0), names);
}

void ConfigManager::DeleteConfig(NodeId node, const std::vector<std::string>& names)
{
    LockConfig(node);
    struct Unlock
    {
        ConfigManager& owner;
        NodeId node;
        ~Unlock()
        {
            try
            {
                owner.UnlockConfig(node);
            }
            catch (const std::exception& e)
            {
                LOG_WARNING(owner.m_logger, "Failed to unlock the config range: ", ExceptionText(e));
            }
        }
    } unlock{*this, node};

    const SettingList previous = GetCurrentSettings(names, true, node);
    if (node != 0)
        DeleteLocalSettings(names);
    else
        DeleteKeys(NodeId(0), names);

    std::string joined;
    for (const auto& name : names)
        joined += (joined.empty() ? "" : ", ") + name;
    LOG_NOTICE(m_logger, "Config settings deleted: ", joined);
    NotifyModifiedSettings(previous);
}

void ConfigManager::DeleteKeys(NodeId node, const std::vector<std::string>& fullNames)
{
    if (!m_params.metaStore)
        VELOR_THROW(InvalidStateException("No key store for settings"));
    auto batch = m_params.metaStore->CreateWriteBatch();
    for (const auto& name : fullNames)
    {
        const auto& definition = m_params.settingsBuilder->GetDefinition(name);
        batch->Delete(ConfigKeyValueHelper::MakeKey(definition.GetEncryption(), node, definition.GetTargetName(),
                                                    definition.GetSettingName()));
    }
    EnsureConfigLock(true);
    m_params.metaStore->Commit(batch);
}

std::string ConfigManager::PrepareSettingsForLog(const SettingList& settings) const
{
    std::string text = "[";
    bool first = true;
    for (const auto& setting : settings)
    {
        if (!first)
            text += ", ";
        first = false;
        bool encrypted = true;
        try
        {
            encrypted = IsEncryptedKind(m_params.settingsBuilder->GetDefinition(setting.GetFullName()));
        }
        catch (const std::exception&)
        {
            // Unknown definition: show nothing of the value.
        }
        text += setting.GetFullName() + ": " + (encrypted ? std::string(ENCRYPTED_TEXT) : setting.ToString());
    }
    return text + "]";
}

// ---- notification ---------------------------------------------------------------------------------------

SettingList ConfigManager::GetModified(const SettingList& previous)
{
    SettingList modified;
    for (const auto& old : previous)
    {
        Setting current;
        if (TryGetSetting(old.GetFullName(), Effective, &current) && current != old)
            modified.push_back(std::move(current));
    }
    return modified;
}

void ConfigManager::NotifyModifiedSettings(const SettingList& previous)
{
    const SettingList modified = GetModified(previous);
    if (modified.empty())
        return;
    std::map<std::string, SettingList> byTarget;
    for (const auto& setting : modified)
        byTarget[setting.GetTargetName()].push_back(setting);
    for (const auto& [target, settings] : byTarget)
        NotifyConfigChange(target, settings);
}

void ConfigManager::NotifyConfigChange(const std::string& target, const SettingList& settings)
{
    NotifyConfigurableForConfigChange(target, settings);
    NotifyObserversForConfigChange(target, settings);
}

void ConfigManager::NotifyConfigurableForConfigChange(const std::string& target, const SettingList& settings)
{
    if (m_targets.count(target) == 0 || !m_params.targets)
        return;
    std::vector<std::string> names;
    if (target == ConfigKeyValueHelper::SYSTEM_TARGET)
        names.assign(m_targets.begin(), m_targets.end());
    else
        names.push_back(target);
    // Each target under its own guard: one failing component does not keep the others uninformed.
    for (const auto& name : names)
    {
        try
        {
            EnsureConfigLock(false);
            if (auto actor = m_params.targets->GetConfigurable(GetTargetActorName(name)))
                actor->SetConfig(settings);
        }
        catch (const std::exception& e)
        {
            LOG_WARNING(m_logger, name, " raised unexpected exception on reconfigure: ", ExceptionText(e));
        }
    }
}

void ConfigManager::NotifyObserversForConfigChange(const std::string& target, const SettingList& settings)
{
    const auto it = m_observers.find(target);
    if (it == m_observers.end() || !m_params.targets)
        return;
    const std::vector<std::string> observers = it->second;
    for (const auto& observer : observers)
    {
        try
        {
            EnsureConfigLock(false);
            if (observer == ConfigKeyValueHelper::SYSTEM_TARGET)
            {
                for (const auto& name : m_targets)
                    if (auto actor = m_params.targets->GetObserver(GetTargetActorName(name)))
                        actor->OnConfigChanged(settings);
            }
            else if (auto actor = m_params.targets->GetObserver(observer))
            {
                actor->OnConfigChanged(settings);
            }
        }
        catch (const std::exception& e)
        {
            LOG_WARNING(m_logger, observer,
                        " observer raised unexpected exception on config changed: ", ExceptionText(e));
        }
    }
}

ConfigStatusList ConfigManager::GetConfigStatus()
{
    std::map<std::string, std::shared_ptr<Configurable>> actors;
    if (m_params.targets)
        for (const auto& target : m_targets)
        {
            const std::string name = GetTargetActorName(target);
            if (actors.count(name) != 0)
                continue;
            if (auto actor = m_params.targets->GetConfigurable(name))
                actors.emplace(name, std::move(actor));
        }
    ConfigStatusList result;
    for (const auto& [name, actor] : actors)
    {
        auto statuses = actor->GetConfigStatus();
        result.insert(result.end(), statuses.begin(), statuses.end());
    }
    return result;
}

} // namespace Config
