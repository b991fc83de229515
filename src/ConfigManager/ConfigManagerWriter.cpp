// Config::ConfigManager, writing: setting and deleting values in either scope as one operation, and telling
// components and observers what changed.

#include "ConfigManager/ConfigManager.h"

#include <algorithm>

#include "Common/Exception/CommonExceptions.h"
#include "ConfigManager/ConfigKeyValueHelper.h"
#include "ConfigManager/ConfigLockGuard.h"

namespace Config
{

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

    const ConfigLockGuard lock(*this, ConfigLockGuard::ConfigRange, node);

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
    const ConfigLockGuard lock(*this, ConfigLockGuard::ConfigRange, node);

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
            LOG_WARNING(m_logger, name, " raised unexpected exception on reconfigure: ", GetExceptionInnerWhat(e));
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
                        " observer raised unexpected exception on config changed: ", GetExceptionInnerWhat(e));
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
