#include "BlockStore/CryptoStore/CryptoStoreSettings.h"
#include "BlockStore/Common/StageSettings.h"

namespace Config
{
namespace
{
SettingDefinition Define(const char* name, uint32_t defaultValue, SettingTemplate::Visibility visibility,
                         SettingTemplate::Locality locality, const char* help, const char* values,
                         SettingTemplate::Validator validator, SettingTemplate::Parser parser = {})
{
    return BlockStore::DefineStageSetting(CRYPTO_STORE_TARGET, name, defaultValue, visibility, locality, help, values,
                                          std::move(validator), std::move(parser));
}
} // namespace

const SettingDefinitionList& GetCryptoStoreSettings()
{
    static const SettingDefinitionList definitions{
        Define("Concurrency", 0, 0, SettingTemplate::LocalAndGlobal,
               "Maximum parallel encryption/decryption tasks (0 means auto).", "Integer between 0 and 1024",
               &UInt32RangeValidator<0, 1024>),
        Define("DestageThreshold", 1024, 0, SettingTemplate::LocalAndGlobal,
               "The threshold block size in bytes, at which blocks get destaged for parallel execution.",
               "Integer between 1 and 2^32 - 1", &UInt32RangeValidator<1, 4294967295u>),
        Define("BitFlipCorrection", 0, 1, SettingTemplate::LocalOnly,
               "Flag denoting whether bit flip corretion is enabled in case of a checksum error during decryption.",
               "Boolean flag, 0 - Disabled (default), 1 - Enabled", &BooleanValidator, &BooleanParser),
        Define("IgnoreDecryprionErrors", 0, 1, SettingTemplate::LocalOnly,
               "Flag denoting whether decryption errors will be ignored.",
               "Boolean flag, 0 - Flase (default), 1 - True", &BooleanValidator, &BooleanParser),
    };
    return definitions;
}

} // namespace Config
