#pragma once
// The setting of the account web service's address: "WebService.Url" (a string, empty by default).

#include "Settings/SettingDefinition.h"

namespace Config
{
const SettingDefinitionList& GetWebServiceSettings();
} // namespace Config
