#pragma once
// Config::ClientSettingsBuilder: the registry of every client setting definition, the settings builder
// of a client daemon. The client's own tables are registered by the engine's configuration as it grows;
// the builder starts with the definitions that the components of a link register themselves.

#include "ConfigManager/ConfigSettingsBuilder.h"

namespace Config
{
class ClientSettingsBuilder : public ConfigSettingsBuilder
{
public:
    ClientSettingsBuilder() = default;
    // The client's tables are the same for every format generation known to this build.
    void RegisterDefinitionsForVersion(const VolmarkVersion&) override {}
};
} // namespace Config
