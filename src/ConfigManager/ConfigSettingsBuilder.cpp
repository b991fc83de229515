#include "ConfigManager/ConfigSettingsBuilder.h"

#include <locale>

#include "Common/Exception/CommonExceptions.h"

namespace Config
{

std::string ConfigSettingsBuilder::MakeKey(const std::string& fullName)
{
    const std::locale locale;
    std::string key = fullName;
    for (char& c : key)
        c = std::tolower(c, locale);
    return key;
}

void ConfigSettingsBuilder::RegisterDefinitions(const SettingDefinitionList& definitions)
{
    for (const auto& definition : definitions)
        m_definitions.insert_or_assign(MakeKey(definition.GetFullName()), definition);
}

void ConfigSettingsBuilder::RegisterDefinitionsForVersion(const VolmarkVersion& /*version*/)
{
    VELOR_THROW(NotImplementedException("Version specific definitions must be registered per server and client"));
}

const SettingDefinition& ConfigSettingsBuilder::GetDefinition(const std::string& fullName) const
{
    const auto it = m_definitions.find(MakeKey(fullName));
    if (it == m_definitions.end())
        VELOR_THROW(InvalidKeyException("Invalid key " + fullName));
    return it->second;
}

const SettingDefinition& ConfigSettingsBuilder::GetDefinition(const std::string& target, const std::string& name) const
{
    return GetDefinition(SettingDefinition::ConstructFullName(target, name));
}

bool ConfigSettingsBuilder::Has(const std::string& fullName) const
{
    return m_definitions.count(MakeKey(fullName)) != 0;
}

bool ConfigSettingsBuilder::Has(const std::string& target, const std::string& name) const
{
    return Has(SettingDefinition::ConstructFullName(target, name));
}

SettingList ConfigSettingsBuilder::GetSettingList(const std::string& target) const
{
    SettingList result;
    for (const auto& [key, definition] : m_definitions)
        if (target.empty() || definition.GetTargetName() == target)
            result.push_back(definition.GetDefaultValue());
    return result;
}

} // namespace Config
