#include "Common/Utils/StringUtils.h"

#include <algorithm>

#include <cctype>
#include <sstream>

#include <boost/algorithm/string/trim.hpp>

void Split(const std::string& text, char delimiter, std::vector<std::string>& out)
{
    std::istringstream in(text);
    std::string piece;
    while (std::getline(in, piece, delimiter))
        out.push_back(piece);
    if (!text.empty() && text.back() == delimiter)
        out.emplace_back();
}

std::vector<std::string> Split(const std::string& text, char delimiter)
{
    std::vector<std::string> out;
    Split(text, delimiter, out);
    return out;
}

std::string TrimCopy(const std::string& text)
{
    return boost::algorithm::trim_copy(text);
}

std::string ToCamelCase(const std::string& name)
{
    std::string result = name;
    if (!result.empty())
        result[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(result[0])));
    return result;
}

std::string string2hex(const std::string& text)
{
    return ToHexString(text.begin(), text.end(), true, '\0');
}

std::string MaskAccessKey(const std::string& key)
{
    const size_t length = key.size();
    // At most four characters of a key show: two at each end, fewer for short keys.
    const size_t kept = length <= 5 ? 0 : std::min<size_t>((length - 4) / 2, 2);
    std::string result = key;
    for (size_t i = kept; i < length - kept; ++i)
        result[i] = '*';
    return result;
}
