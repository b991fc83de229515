#include "Common/Encoding/LocalTime.h"

#include <Poco/DateTimeFormatter.h>
#include <Poco/LocalDateTime.h>

std::string PrintCurrentLocalMillisecTime()
{
    std::string result;
    result.reserve(64);
    Poco::DateTimeFormatter::append(result, Poco::LocalDateTime(), "%Y-%m-%dT%H:%M:%S.%i%z");
    return result;
}
