#pragma once
// Data sizes as people write them in settings: a decimal count with an optional scale suffix.
//
//   "10"      -> 10            "10 KB"  -> 10000 (Auto, Decimal) or 10240 (Binary)
//   "10KiB"   -> 10240         "7 b"    -> 7
//
// Suffix letters (case-insensitive) and their powers: B 0, K 1, M 2, G 3, T 4, P 5, E 6, Z 7, Y 8.
// A one-letter suffix is a scale letter; two letters are a scale letter and "B"; three letters are a scale
// letter and "iB", which marks a binary value. Only blanks count as space. Fractions are refused.
// Results that do not fit in 64 bits are refused rather than wrapped.
//
// Stateless; every function may be called from any thread.

#include <cstdint>
#include <string>

class DataSizeParser
{
public:
    enum Mode
    {
        Auto = 0,
        Binary = 1,
        Decimal = 2,
    };

    static constexpr const char* knownSuffixes = "BKMGTPEZY";

    // The byte count of `text`. Throws InvalidArgumentException with the system's texts; the messages that
    // end in ": " carry the whole input as their first extra value.
    static uint64_t ParseInternal(const std::string& text, Mode mode);

    // The power of a scale letter (either case); InvalidArgumentException "Invalid input" for any other.
    static uint32_t ScaleFromSuffix(char letter);
};
