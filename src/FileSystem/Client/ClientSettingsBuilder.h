#pragma once
// Config::ClientSettingsBuilder: the registry of every client setting definition, the settings builder
// of a client daemon. It starts with the tables of the engine's components that are built so far (the
// "Compressor" and "CryptoStore" sections of the block chain, the object store scheduler's
// "ObjectScheduler", the file store's "FileStore": memory cache first, then the stuck-state interval; the metadata
// cache's "MetaStore"); the client's own
// tables are added as the engine's configuration grows.

#include "ConfigManager/ConfigSettingsBuilder.h"

namespace Config
{
class ClientSettingsBuilder : public ConfigSettingsBuilder
{
public:
    ClientSettingsBuilder();
    // The tables of a format generation: the remote cache's "Corvane" from VolmarkV7 on.
    void RegisterDefinitionsForVersion(const VolmarkVersion& version) override;
};
} // namespace Config
