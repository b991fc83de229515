#include "MetaStore/MetaStoreCache/MetaStoreCacheSettings.h"

#include <cstdint>

namespace Config
{
namespace
{
constexpr SettingTemplate::Visibility VISIBILITY = 1;

SettingDefinition Define(const char* name, const TupleElement& defaultValue, SettingTemplate::Locality locality,
                         const char* help, const char* values, SettingTemplate::Validator validator,
                         SettingTemplate::Parser parser = {}, SettingTemplate::Formatter formatter = {})
{
    return SettingDefinition(SettingKey{METASTORE_CACHE_TARGET, name},
                             SettingTemplate(defaultValue, SettingTemplate::Immediate, SettingTemplate::Yes, VISIBILITY,
                                             SettingTemplate::Bootstrap, locality, help, values, std::move(validator),
                                             std::move(parser), std::move(formatter)));
}

SettingDefinitionList Build()
{
    return {
        Define("OfflineMode", TupleElement(uint32_t(0)), SettingTemplate::LocalOnly,
               "Turns metadata fetching and prefetching on and off.", "0 = online, 1 = offline", &BooleanValidator,
               &BooleanParser),
        Define("CacheSize", TupleElement(uint64_t(5368709120ull)), SettingTemplate::LocalAndGlobal,
               "Local metadata cache size. The default is 5GiB. Reducing the maximum cache size will not reduce the "
               "size of the cache file on disk.",
               "Supported units: M(iB), G(iB), T(iB). Max 100GiB", &UInt64RangeValidator<0, 107374182400ull>,
               &DataSizeSettingBinaryParser, &DataSizeSettingBinaryFormatter),
        Define("EvictorEnabled", TupleElement(uint32_t(1)), SettingTemplate::LocalOnly,
               "Turns metadata eviction on and off.", "0 = disabled, 1 = enabled", &BooleanValidator, &BooleanParser),
        Define("NonEvictableThreshold", TupleElement(uint32_t(90)), SettingTemplate::LocalOnly,
               "Defines the threshold at which to start the eviction.", "Integer from 1 to 100 (counted as percentage)",
               &UInt32RangeValidator<1, 100>),
        Define("EvictorBatchKeys", TupleElement(uint32_t(256)), SettingTemplate::LocalOnly,
               "The size of the write batch used to evict keys.", "Integer from 1 to 256",
               &UInt32RangeValidator<1, 256>),
        Define("PrefetcherBatchSize", TupleElement(uint64_t(2097152)), SettingTemplate::LocalOnly,
               "Batch size of the metastore prefetcher. The default is 2MiB.", "Supported units: M(iB). Max 100MiB",
               &UInt64RangeValidator<0, 104857600ull>, &DataSizeSettingBinaryParser, &DataSizeSettingBinaryFormatter),
        Define("PrefetcherFrontendTimeout", TupleElement(uint64_t(75000)), SettingTemplate::LocalOnly,
               "Frontend timeout limit for the metastore prefetcher. Default is 75000 ms (75 seconds).",
               "Unsigned non-zero 64 bit integer - timeout in milliseconds, no more than 30 min",
               &UInt64RangeValidator<1, 1800000>),
    };
}
} // namespace

const SettingDefinitionList& GetMetaStoreCacheSettings()
{
    static const SettingDefinitionList definitions = Build();
    return definitions;
}
} // namespace Config
