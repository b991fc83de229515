#pragma once
// A compact text of a short duration: 0 -> "0s", 2.004 -> "2s", 1.5 -> "1.50s", 0.25 -> "250ms",
// 0.0000015 -> "1.50us". Values between 0 and 1 move down one unit at a time, at most to "ns".

#include <string>

class DurationFormatter
{
public:
    static constexpr const char* postfix[] = {"s", "ms", "us", "ns"};

    static std::string Seconds(double seconds);
};
