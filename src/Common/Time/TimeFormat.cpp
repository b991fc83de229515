#include "Common/Time/TimeFormat.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/numeric/conversion/cast.hpp>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Time/TimeUnits.h"

namespace
{

constexpr size_t kTimeBufferSize = 27;
// Room for six digits of fraction as well.
constexpr size_t kMicrosecTimeBufferSize = 40;

template <size_t BufferSize>
std::string Format(std::time_t t, const TimeLocation& location, const char* localFormat, const char* utcFormat)
{
    std::tm broken{};
    const char* format;
    if (location == TimeLocation::Local)
    {
        localtime_r(&t, &broken);
        format = localFormat;
    }
    else
    {
        gmtime_r(&t, &broken);
        format = utcFormat;
    }
    char buffer[BufferSize];
    const size_t length = std::strftime(buffer, sizeof(buffer), format, &broken);
    return std::string(buffer, length);
}

} // namespace

std::string PrintTime(const long& t, const TimeLocation& location)
{
    return Format<kTimeBufferSize>(static_cast<std::time_t>(t), location, "%Y-%m-%dT%H:%M:%S%z", "%Y-%m-%dT%H:%M:%SZ");
}

std::string PrintCurrentTime(const TimeLocation& location)
{
    return PrintTime(static_cast<long>(Time::Seconds::SystemNow()), location);
}

std::tm GmTime(const long& t)
{
    std::tm broken{};
    const std::time_t value = static_cast<std::time_t>(t);
    gmtime_r(&value, &broken);
    return broken;
}

std::string PrintMicrosecTimestamp(uint64_t us, const TimeLocation& location)
{
    const long seconds = boost::numeric_cast<long>(Time::Micros::ToSeconds(us));
    char fraction[8];
    std::snprintf(fraction, sizeof(fraction), ".%06u", static_cast<unsigned>(Time::Micros::FractionOfASecond(us)));
    const std::string localFormat = std::string("%Y-%m-%dT%H:%M:%S") + fraction + "%z";
    const std::string utcFormat = std::string("%Y-%m-%dT%H:%M:%S") + fraction + "Z";
    return Format<kMicrosecTimeBufferSize>(static_cast<std::time_t>(seconds), location, localFormat.c_str(),
                                           utcFormat.c_str());
}

long LocalTimeToUTC(long t)
{
    tzset();
    std::tm broken = GmTime(t);
    broken.tm_isdst = -1;
    std::tm copy = broken;
    std::time_t result = std::mktime(&copy);
    if (result == static_cast<std::time_t>(-1))
    {
        copy = broken;
        copy.tm_isdst = 0;
        result = std::mktime(&copy);
    }
    return static_cast<long>(result);
}

int64_t ParseUtcIsoTime(std::string_view text)
{
    if (text.empty() || text.back() != 'Z')
        VELOR_THROW(InvalidArgumentException("No UTC timezone designator" + std::string(text)));
    const std::string rest(text.substr(0, text.size() - 1));

    static const boost::gregorian::date epoch(1970, 1, 1);
    try
    {
        if (rest.size() == 10)
        {
            const boost::gregorian::date day = boost::gregorian::from_string(rest);
            return static_cast<int64_t>((day - epoch).days()) * 86400;
        }
        const auto instant = boost::date_time::parse_delimited_time<boost::posix_time::ptime>(rest, 'T');
        // The parser would carry an hour of 24 or more into the next day; such a text is no time of day.
        const size_t separator = rest.find('T');
        if (instant.is_special() || separator == std::string::npos ||
            boost::date_time::parse_delimited_time_duration<boost::posix_time::time_duration>(
                rest.substr(separator + 1)) >= boost::posix_time::hours(24))
            VELOR_THROW(InvalidArgumentException("Invalid date and time"), std::string(text));
        // Whole seconds of the time of day: the fraction is cut, also before the epoch.
        const auto timeOfDay = instant.time_of_day();
        return static_cast<int64_t>((instant.date() - epoch).days()) * 86400 +
               static_cast<int64_t>(timeOfDay.hours()) * 3600 + static_cast<int64_t>(timeOfDay.minutes()) * 60 +
               static_cast<int64_t>(timeOfDay.seconds());
    }
    catch (const InvalidArgumentException&)
    {
        throw;
    }
    catch (const std::exception& e)
    {
        VELOR_THROW(InvalidArgumentException(e.what()), std::string(text));
    }
}
