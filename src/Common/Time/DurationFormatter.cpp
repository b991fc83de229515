#include "Common/Time/DurationFormatter.h"

#include <cmath>

#include <boost/format.hpp>

std::string DurationFormatter::Seconds(double seconds)
{
    constexpr size_t lastUnit = sizeof(postfix) / sizeof(postfix[0]) - 1;
    size_t unit = 0;
    double value = seconds;
    while (value > 0 && value < 1 && unit < lastUnit)
    {
        value *= 1000;
        ++unit;
    }
    const char* format = (value - std::trunc(value)) < 0.01 ? "%.0f%s" : "%.2f%s";
    return (boost::format(format) % value % postfix[unit]).str();
}
