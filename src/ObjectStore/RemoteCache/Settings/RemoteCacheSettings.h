#pragma once
// The settings section "Corvane": the location of the remote cache proxy, and RemoteCacheSettings, the
// value through which the remote cache configuration actor applies the section and reports it.
//
//   key         type    default  effect     configurable  visibility  encryption  locality
//   "Location"  String  ""       Immediate  Yes           0           1 (Client)  3 (local and global)
//   help "Location of the Corvane proxy.", values "IP or hostname (and optionally port)."
//   validator NetworkLocationValidator, parser NetworkLocationParser (trimmed, lower-cased, no scheme
//   added); "" switches the remote cache off
//
// The client's settings builder registers the section for volmarks of format V7 and later only.
// RemoteCacheSettings: Apply takes the text of every "Location" in the list (the last wins; other keys
// and the section name are not looked at); a list without one leaves the location. A plain value.

#include <string>

#include "ConfigManager/ConfigManagerBase.h"
#include "Settings/SettingDefinition.h"

namespace Config
{
inline constexpr const char* REMOTE_CACHE_TARGET = "Corvane";
inline constexpr const char* REMOTE_CACHE_LOCATION = "Location";

// Built once (thread-safe), the same list on every call.
const SettingDefinitionList& GetRemoteCacheSettingDefinitions();
} // namespace Config

class RemoteCacheSettings
{
public:
    RemoteCacheSettings() = default;

    void Apply(const Config::SettingList& settings);
    bool IsLocationConfigured() const { return !m_location.empty(); }
    std::string GetLocation() const { return m_location; }

    // One entry, "Corvane.Location", with the location ("" when none).
    Config::EffectiveConfigMap GetVariableEffectiveConfig() const;
    // Always empty: applying a location leaves nothing to report.
    Config::ConfigStatusList GetConfigStatus() const { return {}; }

private:
    std::string m_location;
};
