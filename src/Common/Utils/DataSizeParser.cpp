#include "Common/Utils/DataSizeParser.h"

#include <cctype>
#include <cstring>

#include "Common/Exception/CommonExceptions.h"

namespace
{

bool IsLetter(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

char Upper(char c)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

} // namespace

uint32_t DataSizeParser::ScaleFromSuffix(char letter)
{
    const char upper = Upper(letter);
    const char* found = upper != '\0' ? std::strchr(knownSuffixes, upper) : nullptr;
    if (found == nullptr)
        VELOR_THROW(InvalidArgumentException("Invalid input"));
    return static_cast<uint32_t>(found - knownSuffixes);
}

uint64_t DataSizeParser::ParseInternal(const std::string& text, Mode mode)
{
    if (text.find('.') != std::string::npos)
        VELOR_THROW(InvalidArgumentException("DataSizeParser doesn't support input in double format"));

    enum State
    {
        LeadingBlanks,
        Number,
        MiddleBlanks,
        Suffix,
        TrailingBlanks,
    };

    State state = LeadingBlanks;
    std::string number;
    std::string suffix;
    for (const char c : text)
    {
        switch (state)
        {
        case LeadingBlanks:
            if (c == ' ')
                break;
            state = Number;
            [[fallthrough]];
        case Number:
            if (IsDigit(c))
            {
                number.push_back(c);
                break;
            }
            state = MiddleBlanks;
            [[fallthrough]];
        case MiddleBlanks:
            if (c == ' ')
                break;
            state = Suffix;
            [[fallthrough]];
        case Suffix:
            if (IsLetter(c))
            {
                suffix.push_back(c);
                break;
            }
            state = TrailingBlanks;
            [[fallthrough]];
        case TrailingBlanks:
            if (c != ' ')
                VELOR_THROW(InvalidArgumentException("Invalid input: "), text);
            break;
        }
    }

    if (number.empty() && suffix.empty())
        return 0;

    if (number.empty())
        VELOR_THROW(InvalidArgumentException("Invalid base: "), text);
    uint64_t count = 0;
    for (const char digit : number)
    {
        const uint64_t d = static_cast<uint64_t>(digit - '0');
        if (count > (UINT64_MAX - d) / 10)
            VELOR_THROW(InvalidArgumentException("Invalid base: "), text);
        count = count * 10 + d;
    }

    bool binaryValue = false;
    switch (suffix.size())
    {
    case 0:
    case 1:
        break;
    case 2:
        if (Upper(suffix[0]) == 'B' || Upper(suffix[1]) != 'B')
            VELOR_THROW(InvalidArgumentException("Invalid suffix: "), text);
        break;
    case 3:
        // Letters compare without case, the "i" of "KiB" included.
        if (Upper(suffix[0]) == 'B' || std::strchr(knownSuffixes, Upper(suffix[0])) == nullptr ||
            Upper(suffix[1]) != 'I' || Upper(suffix[2]) != 'B')
            VELOR_THROW(InvalidArgumentException("Invalid suffix: "), text);
        binaryValue = true;
        break;
    default:
        VELOR_THROW(InvalidArgumentException("Invalid suffix: "), text);
    }

    if (binaryValue && mode == Decimal)
        VELOR_THROW(InvalidArgumentException("Decimal parse requested but binary value was supplied: "), text);

    const uint32_t power = suffix.empty() ? 0 : ScaleFromSuffix(suffix[0]);
    uint64_t base = 1000;
    if (mode == Binary || (mode == Auto && binaryValue))
        base = 1024;

    // Refuse a count that does not fit in 64 bits instead of letting the multiplication wrap.
    uint64_t result = count;
    for (uint32_t i = 0; i < power; ++i)
    {
        if (result > UINT64_MAX / base)
            VELOR_THROW(InvalidArgumentException("Data size does not fit in 64 bits: "), text);
        result *= base;
    }
    return result;
}
