#pragma once
// String helpers shared by many areas: splitting, trimming, case, hexadecimal forms and the masking of
// access keys before they are logged. All are free functions without state.

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

// Appends to `out` the pieces of `text` between delimiters. A text that ends with the delimiter gets one
// final empty piece; an empty text gives none. "a,,b," gives "a", "", "b", "".
void Split(const std::string& text, char delimiter, std::vector<std::string>& out);
std::vector<std::string> Split(const std::string& text, char delimiter);

// A copy without leading and trailing white space (as the default locale classifies it).
std::string TrimCopy(const std::string& text);

// A copy with its first character made lower case.
std::string ToCamelCase(const std::string& name);

// Two upper-case hexadecimal digits per byte, no separators.
std::string string2hex(const std::string& text);

// Each byte as two hexadecimal digits, consecutive bytes separated by `separator` unless it is '\0'.
template <class Iterator>
std::string ToHexString(Iterator first, Iterator last, bool upperCase = false, char separator = '\0')
{
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string result;
    if constexpr (std::random_access_iterator<Iterator>)
        result.reserve(static_cast<size_t>(last - first) * (separator != '\0' ? 3 : 2));
    for (Iterator it = first; it != last; ++it)
    {
        if (it != first && separator != '\0')
            result.push_back(separator);
        const auto byte = static_cast<unsigned char>(*it);
        result.push_back(digits[byte >> 4]);
        result.push_back(digits[byte & 0x0F]);
    }
    return result;
}

inline std::string ToHexString(std::string_view bytes, bool upperCase = false, char separator = '\0')
{
    return ToHexString(bytes.begin(), bytes.end(), upperCase, separator);
}

inline std::string ToHexString(const char* data, size_t size, bool upperCase = false, char separator = '\0')
{
    return ToHexString(data, data + size, upperCase, separator);
}

// `key` with its middle replaced by '*', for logs: keys of up to 5 characters are masked whole, longer keys
// keep (length - 4) / 2 characters at each end, but never more than 2, so at most 4 characters show.
std::string MaskAccessKey(const std::string& key);
