#include "FileSystem/Client/ClientSettingsBuilder.h"

#include "BlockStore/Cache/Interfaces/DataCacheSettings.h"
#include "BlockStore/Compressor/CompressorSettings.h"
#include "BlockStore/CryptoStore/CryptoStoreSettings.h"
#include "FileStore/FileStore/FileStoreSettings.h"
#include "MetaStore/MetaStoreCache/MetaStoreCacheSettings.h"
#include "ObjectStore/ObjectStoreScheduler/ObjectStoreSchedulerSettings.h"
#include "ObjectStore/RemoteCache/Settings/RemoteCacheSettings.h"

namespace Config
{

ClientSettingsBuilder::ClientSettingsBuilder()
{
    RegisterDefinitions(GetCompressorSettings());
    RegisterDefinitions(GetCryptoStoreSettings());
    RegisterDefinitions(GetDataCacheSettings());
    RegisterDefinitions(GetClientObjectStoreSettings());
    RegisterDefinitions(GetMemCacheSettings());
    RegisterDefinitions(GetStuckStateIntervalSettings());
    RegisterDefinitions(GetMetaStoreCacheSettings());
}

void ClientSettingsBuilder::RegisterDefinitionsForVersion(const VolmarkVersion& version)
{
    if (version >= VolmarkV7)
        RegisterDefinitions(GetRemoteCacheSettingDefinitions());
}

} // namespace Config
