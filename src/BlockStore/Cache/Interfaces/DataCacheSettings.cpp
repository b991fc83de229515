#include "BlockStore/Cache/Interfaces/DataCacheSettings.h"

#include <boost/lexical_cast.hpp>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Utils/DataSizeFormatter.h"
#include "Common/Utils/DataSizeParser.h"

namespace Config
{

namespace
{
constexpr uint64_t MIB = uint64_t(1) << 20;

bool AnyString(const TupleElement& element)
{
    std::string value;
    return Detail::ReadString(element, &value);
}

SettingDefinition Define(const char* name, const TupleElement& defaultValue, SettingTemplate::Effect effect,
                         SettingTemplate::Configurable configurable, SettingTemplate::Visibility visibility,
                         SettingTemplate::Locality locality, const char* description, const char* details,
                         SettingTemplate::Validator validator, SettingTemplate::Parser parser = {},
                         SettingTemplate::Formatter formatter = {})
{
    return SettingDefinition(SettingKey{DATA_CACHE_TARGET, name},
                             SettingTemplate(defaultValue, effect, configurable, visibility, SettingTemplate::Client,
                                             locality, description, details, std::move(validator), std::move(parser),
                                             std::move(formatter)));
}
} // namespace

std::string ParseDataCacheSize(const std::string& text, const std::string& errorText)
{
    const uint64_t bytes = DataSizeParser::ParseInternal(text, DataSizeParser::Binary);
    if (bytes % MIB != 0)
        VELOR_THROW(InvalidArgumentException(errorText), text);
    return std::to_string(bytes / MIB);
}

std::string FormatDataCacheSize(const std::string& text)
{
    uint64_t value = boost::lexical_cast<uint64_t>(text);
    if (value == 0)
        return "0B";
    // Counted from MiB, so that a count too large for bytes in 64 bits prints as exactly as any other.
    unsigned step = 2;
    constexpr unsigned lastStep = sizeof(DataSizeFormatter::suffixBin) / sizeof(DataSizeFormatter::suffixBin[0]) - 1;
    while (value % 1024 == 0 && step < lastStep)
    {
        value /= 1024;
        ++step;
    }
    return std::to_string(value) + DataSizeFormatter::suffixBin[step];
}

const SettingDefinitionList& GetDataCacheSettings()
{
    using T = SettingTemplate;
    static const SettingDefinitionList definitions{
        Define("Size", TupleElement(uint32_t(25600)), T::Immediate, T::Yes, 0, T::LocalAndGlobal,
               "Local data cache size. The default is 25GiB. 80% of the size is available for pinning.",
               "Min 100MiB. Max 10TiB. Supported units: M(iB), G(iB), T(iB).", &UInt32RangeValidator<1, 10485760>,
               &ParseDataCacheSize, &FormatDataCacheSize),
        Define("Enabled", TupleElement(uint32_t(1)), T::AfterRestart, T::No, 2, T::LocalAndGlobal,
               "Flag denoting whether the data cache is enabled.", "Boolean flag, 0 - False, 1 - True (default)",
               &BooleanValidator),
        Define("Persistence", TupleElement(std::string("disk")), T::AfterRestart, T::No, 2, T::LocalAndGlobal,
               "Persistence location of the data cache.", "String constant. One of 'disk'(default), 'memory'",
               StringValidator({"disk", "memory"})),
        Define("UploadDelay", TupleElement(uint32_t(2000)), T::AfterRestart, T::No, 2, T::LocalAndGlobal,
               "The time dirty data stays on the local cache before it is picked for upload.",
               "Milliseconds - integer between 1 and 2^32 - 1", &UInt32RangeValidator<1, 4294967295u>),
        Define("ScheduleUploadInterval", TupleElement(uint32_t(500)), T::AfterRestart, T::No, 2, T::LocalAndGlobal,
               "Interval at which we check if there is dirty data ready for upload.",
               "Milliseconds - integer between 1 and 2^32 - 1", &UInt32RangeValidator<1, 4294967295u>),
        Define("PageIndexFlushInterval", TupleElement(uint32_t(5)), T::AfterRestart, T::No, 2, T::LocalAndGlobal,
               "Interval at which the data cache flushes its book keeping DB to disk. 0 means never.",
               "Seconds - integer between 0 and 2^32 - 1", &UInt32RangeValidator<0, 4294967295u>),
        Define("Location", TupleElement(std::string()), T::AfterRestart, T::Yes, 0, T::LocalOnly,
               "Change the location of your data cache.",
               "A locally attached USB 3.0 or greater, or SSD or NVMe drive formatted as APFS or NTFS. macOS "
               "typically mounts devices at \"/Volumes/\". Windows devices can be accessed by Drive Letter, for "
               "example: \"E:\\\".",
               &AnyString),
        Define("LocationEffective", TupleElement(std::string()), T::Immediate, T::No, 2, T::LocalAndGlobal,
               "This will be different from the location config setting, only when the user set a new location and "
               "it is still not in effect",
               "A valid path to a folder on the local file system", &AnyString),
        Define("RetryResizeInterval", TupleElement(uint32_t(10000)), T::Immediate, T::No, 2, T::LocalAndGlobal,
               "Interval at which we retry to resize the cache dynamically.",
               "Milliseconds - integer between 0 and 2^32 - 1", &UInt32RangeValidator<0, 4294967295u>),
        Define("Capacity", TupleElement(uint64_t(1)), T::Immediate, T::No, 2, T::LocalAndGlobal,
               "Local data cache size in bytes.", "Min 1, max 1_PiB", &UInt64RangeValidator<1, 1125899906842624ull>),
        Define("Id", TupleElement(std::string()), T::Immediate, T::No, 2, T::LocalAndGlobal, "Local data cache id.",
               "Id to identify if the existing cache is this user's.", {}),
    };
    return definitions;
}

} // namespace Config
