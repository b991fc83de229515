#include "ObjectStore/RemoteCache/Settings/RemoteCacheSettings.h"

#include "ConfigManager/ConfigManager.h"
#include "ConfigManager/NetworkLocationValidator.h"

namespace Config
{
const SettingDefinitionList& GetRemoteCacheSettingDefinitions()
{
    static const SettingDefinitionList definitions{SettingDefinition(
        SettingKey{REMOTE_CACHE_TARGET, REMOTE_CACHE_LOCATION},
        SettingTemplate(TupleElement(std::string()), SettingTemplate::Immediate, SettingTemplate::Yes, 0,
                        SettingTemplate::Client, SettingTemplate::LocalAndGlobal, "Location of the Corvane proxy.",
                        "IP or hostname (and optionally port).", &NetworkLocationValidator, &NetworkLocationParser))};
    return definitions;
}
} // namespace Config

void RemoteCacheSettings::Apply(const Config::SettingList& settings)
{
    for (const Config::Setting& setting : settings)
        if (setting.GetSettingName() == Config::REMOTE_CACHE_LOCATION)
            m_location = Config::GetString(setting);
}

Config::EffectiveConfigMap RemoteCacheSettings::GetVariableEffectiveConfig() const
{
    Config::EffectiveConfigMap map;
    Config::ConfigManager::AddEffectiveConfig(&map, Config::REMOTE_CACHE_TARGET, Config::REMOTE_CACHE_LOCATION,
                                              TupleElement(m_location), std::nullopt);
    return map;
}
