#include "Settings/Settings.h"

Poco::Dynamic::Var BasicSettings::GetSetting(const std::string& key, const Poco::Dynamic::Var& defaultValue) const
{
    const auto found = m_values.find(key);
    return found == m_values.end() ? defaultValue : found->second;
}

void BasicSettings::PutSetting(const std::string& key, const Poco::Dynamic::Var& value)
{
    m_values[key] = value;
}

void BasicSettings::Visit(const std::function<void(const std::string&, Poco::Dynamic::Var)>& visitor) const
{
    for (const auto& [key, value] : m_values)
        visitor(key, value);
}
