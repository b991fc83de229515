#include "Common/Utils/LexicalConvert.h"

#include <limits>

namespace
{

template <class T> bool TryConvert(std::string_view text, T& out)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
    {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return false;

    T value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        const T digit = static_cast<T>(c - '0');
        if (value > (std::numeric_limits<T>::max() - digit) / 10)
            return false;
        value = static_cast<T>(value * 10 + digit);
    }
    // An unsigned value cannot hold a negative number; only minus zero is still zero.
    if (negative && value != 0)
        return false;
    out = value;
    return true;
}

} // namespace

bool TryLexicalConvertUint32(std::string_view text, uint32_t& out)
{
    return TryConvert(text, out);
}

bool TryLexicalConvertUint64(std::string_view text, uint64_t& out)
{
    return TryConvert(text, out);
}
