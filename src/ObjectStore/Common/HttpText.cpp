#include "ObjectStore/Common/HttpText.h"

#include <cstdlib>

#include "Common/Exception/CommonExceptions.h"

std::string CreateHttpByteRange(uint64_t offset, uint64_t length)
{
    if (length == 0)
        VELOR_THROW(InvalidArgumentException("A byte range cannot be empty"), offset);
    if (length - 1 > UINT64_MAX - offset)
        VELOR_THROW(InvalidArgumentException("A byte range cannot end beyond 2^64 - 1"), offset, length);
    return "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + (length - 1));
}

std::string_view StripQueryParams(std::string_view url)
{
    const size_t question = url.find('?');
    return question == std::string_view::npos ? url : url.substr(0, question);
}

bool ParseContentRangeStart(const std::string& text, uint64_t* start)
{
    if (text.rfind("bytes ", 0) != 0)
        return false;
    char* end = nullptr;
    const char* digits = text.c_str() + 6;
    if (*digits < '0' || *digits > '9')
        return false;
    *start = std::strtoull(digits, &end, 10);
    return end != digits && *end == '-';
}
