#include "Common/Encoding/Utf8.h"

#include <Poco/UTF8String.h>
#include <Poco/UnicodeConverter.h>

uint64_t UtfStrLen(const std::string& s)
{
    Poco::UTF32String wide;
    Poco::UnicodeConverter::convert(s, wide);
    return wide.size();
}

int Utf8Icompare(const std::string& a, const std::string& b)
{
    return Poco::UTF8::icompare(a, b);
}

std::string ToLower(const std::string& s)
{
    // ASCII text, the common case of names, lower-cases byte by byte exactly as the Unicode rules do; only
    // other text needs the conversion through code points.
    for (const unsigned char c : s)
        if (c >= 0x80)
            return Poco::UTF8::toLower(s);
    std::string lower(s);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}
