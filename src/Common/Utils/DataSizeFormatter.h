#pragma once
// The shortest exact text of a byte count: the count is divided by the base while it divides evenly and
// the number of divisions picks the suffix. 0 -> "0B"; Binary 1048576 -> "1MiB", 1536 -> "1536B";
// Decimal 5000000 -> "5MB", 1024 -> "1024B".
//
// Note that the mode numbers are the reverse of DataSizeParser's binary and decimal values.

#include <concepts>
#include <string>

class DataSizeFormatter
{
public:
    enum Mode
    {
        Binary = 0,
        Decimal = 1,
    };

    static constexpr const char* suffixBin[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"};
    static constexpr const char* suffixDec[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};

    template <std::unsigned_integral T> static std::string Format(T value, Mode mode)
    {
        const T base = mode == Binary ? T(1024) : T(1000);
        constexpr unsigned lastStep = sizeof(suffixBin) / sizeof(suffixBin[0]) - 1;
        unsigned step = 0;
        // The table ends at Y: a wider type than 64 bits could otherwise run past it.
        while (value != 0 && value % base == 0 && step < lastStep)
        {
            value /= base;
            ++step;
        }
        return std::to_string(value) + (mode == Binary ? suffixBin[step] : suffixDec[step]);
    }
};
