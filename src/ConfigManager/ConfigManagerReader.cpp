// Config::ConfigManager, reading: scopes and precedence, the stored forms of values, the configuration of a
// target and the effective configuration.

#include "ConfigManager/ConfigManager.h"

#include "Common/Exception/CommonExceptions.h"
#include "ConfigManager/ConfigKeyValueHelper.h"
#include "Settings/Detail/TupleAccess.h"

namespace Config
{

namespace T = Detail::TupleAccess;

namespace
{
KeyRangeQuery MakeRangeQuery(const TupleRange& range)
{
    return KeyRangeQuery(range, KeyRangeQuery::LIVE_SNAPSHOT,
                         QueryLimit{QueryLimit::UNLIMITED_KEYS, QueryLimit::UNLIMITED_SIZE});
}
} // namespace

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
    for (const auto& entry : m_params.settingsBuilder->GetDefinitions())
    {
        // A named reference, not a structured binding: the lambda below captures it.
        const SettingDefinition& definition = entry.second;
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
        LOG_ERROR(m_logger, "Invalid config: ", key.ToPrettyString(), " ", GetExceptionInnerWhat(e));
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
        LOG_ERROR(m_logger, "Invalid config: ", GetExceptionInnerWhat(e));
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

} // namespace Config
