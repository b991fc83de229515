#include "BlockStore/Compressor/CompressorSettings.h"
#include "BlockStore/Common/StageSettings.h"

namespace Config
{
namespace
{
SettingDefinition Define(const char* name, uint32_t defaultValue, SettingTemplate::Visibility visibility,
                         SettingTemplate::Locality locality, const char* help, const char* values,
                         SettingTemplate::Validator validator, SettingTemplate::Parser parser = {})
{
    return BlockStore::DefineStageSetting(COMPRESSOR_TARGET, name, defaultValue, visibility, locality, help, values,
                                          std::move(validator), std::move(parser));
}
} // namespace

const SettingDefinitionList& GetCompressorSettings()
{
    static const SettingDefinitionList definitions{
        Define("Enabled", 1, 0, SettingTemplate::LocalAndGlobal, "Turns compression on and off.",
               "0 = disabled, 1 = enabled (default)", &BooleanValidator, &BooleanParser),
        Define("Concurrency", 0, 0, SettingTemplate::LocalAndGlobal,
               "Maximum parallel compression/decompression tasks (0 means auto).", "Integer between 0 and 1024",
               &UInt32RangeValidator<0, 1024>),
        Define("DestageThreshold", 1024, 0, SettingTemplate::LocalAndGlobal,
               "The threshold block size in bytes, at which blocks get destaged for parallel execution.",
               "Integer between 1 and 2^32 - 1", &UInt32RangeValidator<1, 4294967295u>),
        Define("Lz4Acceleration", 1, 0, SettingTemplate::LocalAndGlobal,
               "Controls compression ratio vs. compression speed. 1 means maximum data compression (takes more "
               "resources on the local machine but reduces the network traffic).",
               "Integer between 1 and 100", &UInt32RangeValidator<1, 100>),
        Define("IgnoreDecompressionErrors", 0, 1, SettingTemplate::LocalOnly,
               "Flag denoting whether decompression errors will be ignored.",
               "Boolean flag, 0 - False (default), 1 - True", &BooleanValidator, &BooleanParser),
    };
    return definitions;
}

} // namespace Config
