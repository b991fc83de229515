#pragma once
// Helpers of the record codec tests: fixed ids and byte strings, hex of tuples, and the details of a
// KeyValueParseException.

#include <string>
#include <vector>

#include "Common/Exception/Exception.h"
#include "Common/FileId/FileId.h"
#include "Common/FileId/LinkId.h"
#include "Common/Tuple/ConstTuple.h"

namespace KvTest
{
// Lower-case hex, two digits a byte.
inline std::string Hex(const ConstTuple& tuple)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < tuple.Size(); ++i)
    {
        const auto b = static_cast<unsigned char>(tuple.Data()[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The hex without blanks, so expected values can be grouped by element.
inline std::string Squeeze(const std::string& spaced)
{
    std::string out;
    for (char c : spaced)
        if (c != ' ')
            out += c;
    return out;
}

inline std::string Bytes(std::initializer_list<int> bytes)
{
    std::string out;
    for (int b : bytes)
        out += static_cast<char>(b);
    return out;
}

inline MemRange R(const std::string& text)
{
    return MemRange(text.data(), text.size());
}

// The extra arguments of what `f` throws, when it is a KeyValueParseException; {"<other>"} otherwise.
template <class F> std::vector<std::string> ParseErrorDetails(F&& f)
{
    try
    {
        f();
    }
    catch (const KeyValueParseException& e)
    {
        if (const auto* details = dynamic_cast<const ExceptionDetails*>(&e))
            return details->GetArguments();
        return {"<no details>"};
    }
    catch (const std::exception& e)
    {
        return {std::string("<other> ") + GetExceptionInnerWhat(e)};
    }
    return {"<nothing thrown>"};
}
} // namespace KvTest
