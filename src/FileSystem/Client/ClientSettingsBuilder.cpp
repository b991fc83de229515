#include "FileSystem/Client/ClientSettingsBuilder.h"

#include "BlockStore/Compressor/CompressorSettings.h"
#include "BlockStore/CryptoStore/CryptoStoreSettings.h"

namespace Config
{

ClientSettingsBuilder::ClientSettingsBuilder()
{
    RegisterDefinitions(GetCompressorSettings());
    RegisterDefinitions(GetCryptoStoreSettings());
}

} // namespace Config
