#include "ObjectStore/ObjectStoreScheduler/ObjectStoreSchedulerSettings.h"

#include <boost/lexical_cast.hpp>

#include "Actors/ExternCall.h"
#include "Common/Utils/DataSizeFormatter.h"
#include "ConfigManager/ConfigManagerBase.h"

namespace Config
{
namespace
{
constexpr uint64_t UNLIMITED = 18446744073709551615ull;

SettingDefinition Define(const char* name, const TupleElement& defaultValue, SettingTemplate::Visibility visibility,
                         const char* help, const char* values, SettingTemplate::Validator validator,
                         SettingTemplate::Parser parser = {}, SettingTemplate::Formatter formatter = {})
{
    return SettingDefinition(SettingKey{OBJECT_SCHEDULER_TARGET, name},
                             SettingTemplate(defaultValue, SettingTemplate::Immediate, SettingTemplate::Yes, visibility,
                                             SettingTemplate::Client, SettingTemplate::LocalAndGlobal, help, values,
                                             std::move(validator), std::move(parser), std::move(formatter)));
}

SettingDefinition Alert(const char* name, uint32_t defaultValue, const char* help)
{
    return Define(name, TupleElement(defaultValue), 0, help, "Integer between 1 and 60000",
                  &UInt32RangeValidator<1u, 60000u, true, 1u>);
}
} // namespace

std::string ParseRateSetting(const std::string& value, const std::string& context)
{
    if (value == "unlimited")
        return std::to_string(UNLIMITED);
    return DataSizeSettingDecimalParser(value, context);
}

std::string FormatRateSetting(const std::string& value)
{
    if (value == std::to_string(UNLIMITED))
        return "unlimited";
    return DataSizeFormatter::Format(boost::lexical_cast<uint64_t>(value), DataSizeFormatter::Decimal);
}

const SettingDefinitionList& GetClientObjectStoreSettings()
{
    static const SettingDefinitionList definitions{
        Define("MaxDownloadConns", TupleElement(uint32_t(64)), 0,
               "Maximum parallel download connections - object store to client.", "Integer between 1 and 1000",
               &UInt32RangeValidator<1u, 1000u, true, 1u>),
        Define("MaxUploadConns", TupleElement(uint32_t(64)), 0,
               "Maximum parallel upload connections - client to object store.", "Integer between 1 and 1000",
               &UInt32RangeValidator<1u, 1000u, true, 1u>),
        Define("MaxDownloadRate", TupleElement(UNLIMITED), 0,
               "Maximum download rate in bytes/s - object store to client. The default is unlimited.",
               "Integer. Supported units: KB, MB, GB, TB", &UInt64RangeValidator<0ull, UNLIMITED, true, 1ull>,
               &ParseRateSetting, &FormatRateSetting),
        Define("MaxUploadRate", TupleElement(UNLIMITED), 0,
               "Maximum upload rate in bytes/s - client to object store. The default is unlimited.",
               "Integer. Supported units: KB, MB, GB, TB", &UInt64RangeValidator<0ull, UNLIMITED, true, 1ull>,
               &ParseRateSetting, &FormatRateSetting),
        Define("RetryTimeout", TupleElement(uint32_t(60)), 1,
               "Maximum time in seconds to retry any failed object store request. Recommended timeout should be "
               "less than 'FileSystem.IoTimeout'. Use option with caution.",
               "Seconds - integer between 1 and 3600", &UInt32RangeValidator<1u, 3600u, true, 1u>),
        Alert("GetLatencyLowAlert", 2500, "GET request latency low alert threshold in milliseconds."),
        Alert("GetLatencyMediumAlert", 5000, "GET request latency medium alert threshold in milliseconds."),
        Alert("GetLatencyHighAlert", 10000, "GET request latency high alert threshold in milliseconds."),
        Alert("PutLatencyLowAlert", 5000, "PUT request latency low alert threshold in milliseconds."),
        Alert("PutLatencyMediumAlert", 10000, "PUT request latency medium alert threshold in milliseconds."),
        Alert("PutLatencyHighAlert", 15000, "PUT request latency high alert threshold in milliseconds."),
    };
    return definitions;
}

} // namespace Config

ObjectStoreConcurrency GetObjectStoreConcurrency(const std::shared_ptr<ActorRefBase>& configManager)
{
    ValidateBlockingCall();
    const Config::SettingList settings =
        ExternCall(MessagePriority::Normal, configManager, &ConfigManagerBase::GetTargetConfig,
                   std::string(Config::OBJECT_SCHEDULER_TARGET));
    ObjectStoreConcurrency concurrency;
    for (const Config::Setting& setting : settings)
    {
        if (setting.GetSettingName() == "MaxDownloadConns")
            concurrency.maxDownloadConns = Config::GetUint32(setting);
        else if (setting.GetSettingName() == "MaxUploadConns")
            concurrency.maxUploadConns = Config::GetUint32(setting);
    }
    return concurrency;
}
