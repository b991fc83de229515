#pragma once
// How a block stage actor gets its settings at start: it registers under its own name as the target of
// its section with the configuration manager actor "ClientConfigManager" and receives the current
// settings. Without a configuration manager (a chain assembled without one) the defaults of the stage's
// table apply; a setting the manager's answer lacks (an empty answer included) takes its default, with a
// warning naming it. So a stage always starts with every setting of its table.

#include <string>

#include "Settings/Setting.h"
#include "Settings/SettingDefinition.h"

namespace BlockStore
{

// Must run on the stage actor's coroutine (it may suspend).
Config::SettingList LoadStageSettings(const std::string& targetName, const Config::SettingDefinitionList& defaults);

// One Uint32 setting of a stage's table: effect Immediate, configurable Yes, encryption 1.
Config::SettingDefinition DefineStageSetting(const char* target, const char* name, uint32_t defaultValue,
                                             Config::SettingTemplate::Visibility visibility,
                                             Config::SettingTemplate::Locality locality, const char* help,
                                             const char* values, Config::SettingTemplate::Validator validator,
                                             Config::SettingTemplate::Parser parser = {});

} // namespace BlockStore
