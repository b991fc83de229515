#include "FileStore/FileStore/FileStoreSettings.h"

namespace Config
{

const SettingDefinitionList& GetMemCacheSettings()
{
    static const SettingDefinitionList definitions{
        SettingDefinition(
            SettingKey{FILE_STORE_TARGET, "MemCacheSize"},
            SettingTemplate(TupleElement(uint64_t(268435456)), SettingTemplate::Immediate, SettingTemplate::Yes, 0,
                            SettingTemplate::Client, SettingTemplate::LocalAndGlobal,
                            "In-memory data cache size. The default is 64MiB.",
                            "Set to 0 to disable in-memory cache. Max 1TiB. Supported unit suffixes: M(iB), G(iB).",
                            &UInt64RangeValidator<0, 1099511627776ull, true, 1048576>, &DataSizeSettingBinaryParser,
                            &DataSizeSettingBinaryFormatter)),
        SettingDefinition(SettingKey{FILE_STORE_TARGET, "MemCachePrefetch"},
                          SettingTemplate(TupleElement(uint32_t(1)), SettingTemplate::Immediate, SettingTemplate::Yes,
                                          0, SettingTemplate::Client, SettingTemplate::LocalAndGlobal,
                                          "When enabled, prefetched data is stored in the in-memory cache in addition "
                                          "to the persistent data cache.",
                                          "0 = disabled, 1 = enabled (default)", &BooleanValidator, &BooleanParser)),
    };
    return definitions;
}

const SettingDefinitionList& GetStuckStateIntervalSettings()
{
    static const SettingDefinitionList definitions{
        SettingDefinition(
            SettingKey{FILE_STORE_TARGET, "StuckStateInterval"},
            SettingTemplate(TupleElement(uint64_t(7200)), SettingTemplate::Immediate, SettingTemplate::Admin, 0,
                            SettingTemplate::Client, SettingTemplate::GlobalOnly,
                            "The Stuck State Interval represents the length of time that has elapsed since the last "
                            "known activity observed for that unique upload. Once this interval has been reached, the "
                            "visible icon indicating an upload is in progress will change to indicate that there is a "
                            "problem with that upload. Default value is 7200 seconds (2 hours).",
                            "Min 1 second. Max 2,592,000 seconds (30 days).", &UInt64RangeValidator<1, 2592000>)),
    };
    return definitions;
}

} // namespace Config
