#pragma once
// Config::ConfigSettingsBuilder: the registry of the setting definitions a configuration manager knows.
//
// Definitions are keyed by their full name in lower case, so a later registration of the same name in
// another letter case replaces the earlier one; a definition keeps the case in which it was registered.
// The registry only grows or overwrites. No lock: it is filled and read on the manager's thread.

#include <map>
#include <string>

#include "Common/Volmark/VolmarkVersion.h"
#include "Settings/SettingDefinition.h"

namespace Config
{

class ConfigSettingsBuilder
{
public:
    using DefinitionMap = std::map<std::string, SettingDefinition>;

    ConfigSettingsBuilder() = default;
    virtual ~ConfigSettingsBuilder() = default;

    void RegisterDefinitions(const SettingDefinitionList& definitions);
    // The base registry has no version-specific tables: NotImplementedException.
    virtual void RegisterDefinitionsForVersion(const VolmarkVersion& version);

    const DefinitionMap& GetDefinitions() const { return m_definitions; }
    // InvalidKeyException "Invalid key <fullName>" when not registered.
    const SettingDefinition& GetDefinition(const std::string& fullName) const;
    const SettingDefinition& GetDefinition(const std::string& target, const std::string& name) const;
    bool Has(const std::string& fullName) const;
    bool Has(const std::string& target, const std::string& name) const;
    // Defaults of every definition of the target (exact case); of every definition when target is empty.
    SettingList GetSettingList(const std::string& target) const;

private:
    static std::string MakeKey(const std::string& fullName);

    DefinitionMap m_definitions;
};

} // namespace Config
