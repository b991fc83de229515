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
    return Poco::UTF8::toLower(s);
}
