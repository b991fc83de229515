#pragma once
// The configuration manager's interface and the value types that travel through it.
//
//   ConfigManagerBase       what components, the REST layer and the settings helpers call on the manager
//   Config::Configurable    served by a component that receives its target's settings (SetConfig)
//   Config::ConfigObserver  served by a component that observes another target (OnConfigChanged)
//   Config::EffectiveConfig the effective state of one setting (a component-reported default, the value)
//   Config::ConfigApplyStatus how a component applied one setting
//
// Calls are made on the manager's own thread (its actor); implementations are not thread-safe.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Actors/ActorFaceOf.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "Settings/ConfigObserver.h"
#include "Settings/Setting.h"
#include "Settings/SettingDefinition.h"

namespace Config
{

struct EffectiveConfig
{
    // A text a component reports for a value it computes itself, such as "auto".
    std::optional<std::string> evaluatedDefault;
    // The value in force.
    std::optional<Setting> effectiveValue;
};

// Keyed by full setting name.
using EffectiveConfigMap = std::map<std::string, EffectiveConfig>;

struct ConfigApplyStatus
{
    enum Status : uint8_t
    {
        Ok = 0,
        NotApplied = 1,
    };

    ConfigApplyStatus() = default;
    ConfigApplyStatus(Status s, std::string m, std::string c, bool restart)
        : status(s), message(std::move(m)), code(std::move(c)), restartNeeded(restart)
    {
    }

    Status status = Ok;
    std::string message; // shown as "applyError"
    std::string code;    // shown as "errorCode"
    bool restartNeeded = false;
};

using ConfigStatusList = std::vector<std::pair<std::string, ConfigApplyStatus>>;

class Configurable
{
public:
    virtual ~Configurable() = default;
    virtual void SetConfig(const SettingList& settings) = 0;
    virtual EffectiveConfigMap GetVariableEffectiveConfig() = 0;
    virtual ConfigStatusList GetConfigStatus() = 0;
};

} // namespace Config

// Faces of the components' interfaces (Actors/ActorFace.h).
template <class Face>
class ActorFaceOf<Config::Configurable, Face> : public ActorFaceForwarder<Config::Configurable, Face>
{
public:
    void SetConfig(const Config::SettingList& settings) override
    {
        return this->Forward(&Config::Configurable::SetConfig, settings);
    }
    Config::EffectiveConfigMap GetVariableEffectiveConfig() override
    {
        return this->Forward(&Config::Configurable::GetVariableEffectiveConfig);
    }
    Config::ConfigStatusList GetConfigStatus() override
    {
        return this->Forward(&Config::Configurable::GetConfigStatus);
    }
};

template <class Face>
class ActorFaceOf<Config::ConfigObserver, Face> : public ActorFaceForwarder<Config::ConfigObserver, Face>
{
public:
    void OnConfigChanged(const Config::SettingList& settings) override
    {
        return this->Forward(&Config::ConfigObserver::OnConfigChanged, settings);
    }
};

class ConfigManagerBase
{
public:
    enum GetSettingScope : uint32_t
    {
        Effective = 0,
        Default = 1,
        Local = 2,
        Global = 3,
    };

    virtual ~ConfigManagerBase() = default;

    virtual void RegisterDefinitions(const Config::SettingDefinitionList& definitions) = 0;
    virtual void RegisterDefinitionsForVersion(const VolmarkVersion& version) = 0;
    virtual Config::SettingDefinitionList GetDefinitions() = 0;
    virtual Config::SettingDefinition GetDefinition(const std::string& target, const std::string& name) = 0;
    virtual Config::SettingDefinition GetDefinitionByFullName(const std::string& fullName) = 0;
    virtual Config::SettingList RegisterActor(const std::string& target) = 0;
    virtual Config::SettingList RegisterActorForTargets(const std::string& actor,
                                                        const std::vector<std::string>& targets) = 0;
    virtual Config::SettingList RegisterObserver(const std::string& observer, const std::string& target) = 0;
    virtual void SetLocalConfig(const Config::SettingList& settings) = 0;
    virtual void SetGlobalConfig(const Config::SettingList& settings) = 0;
    virtual void DeleteLocalConfig(const std::vector<std::string>& names) = 0;
    virtual void DeleteGlobalConfig(const std::vector<std::string>& names) = 0;
    virtual Config::EffectiveConfigMap GetEffectiveConfig() = 0;
    virtual std::vector<Config::ExtendedSetting> GetLocalConfig() = 0;
    virtual std::vector<Config::ExtendedSetting> GetGlobalConfig() = 0;
    virtual Config::ConfigStatusList GetConfigStatus() = 0;
    virtual Config::SettingList GetTargetConfig(const std::string& target) = 0;
    virtual Config::Setting GetTargetSetting(const std::string& target, const std::string& name) = 0;
    virtual bool TryGetSetting(const std::string& target, const std::string& name, GetSettingScope scope,
                               Config::Setting* out) = 0;
};
