#include "ConfigManager/NetworkLocationValidator.h"

#include <arpa/inet.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <locale>
#include <regex>

#include "Settings/SettingDefinition.h"

namespace Config
{
namespace NetworkLocation
{
namespace
{

// The parts of "scheme://authority[path][?query][#fragment]" as RFC 3986 cuts them.
struct UrlParts
{
    std::string scheme;
    bool hasUserInfo = false;
    std::string host;
    enum HostKind
    {
        RegName,
        IPv4,
        IPLiteral
    } hostKind = RegName;
    bool hasPort = false;
    std::string port;
    std::string path;
    bool hasQuery = false;
    bool hasFragment = false;
};

bool IsUnreserved(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool IsSubDelim(char c)
{
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

bool IsHex(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Percent-decodes `text`; false for a malformed escape.
bool PercentDecode(const std::string& text, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '%')
        {
            out->push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2]))
            return false;
        out->push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
        i += 2;
    }
    return true;
}

// RFC 3986 dec-octet "." dec-octet "." dec-octet "." dec-octet (no leading zeros).
bool IsIPv4Address(const std::string& host)
{
    size_t pos = 0;
    for (int part = 0; part < 4; ++part)
    {
        if (part > 0)
        {
            if (pos >= host.size() || host[pos] != '.')
                return false;
            ++pos;
        }
        const size_t start = pos;
        while (pos < host.size() && std::isdigit(static_cast<unsigned char>(host[pos])))
            ++pos;
        const size_t length = pos - start;
        if (length == 0 || length > 3 || (length > 1 && host[start] == '0'))
            return false;
        if (std::stoi(host.substr(start, length)) > 255)
            return false;
    }
    return pos == host.size();
}

// "[" ( IPv6address / IPvFuture ) "]" without the brackets.
bool IsIPLiteral(const std::string& inner)
{
    if (inner.empty())
        return false;
    if (inner[0] == 'v' || inner[0] == 'V')
    {
        // IPvFuture: "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
        size_t pos = 1;
        while (pos < inner.size() && IsHex(inner[pos]))
            ++pos;
        if (pos == 1 || pos >= inner.size() || inner[pos] != '.')
            return false;
        ++pos;
        if (pos >= inner.size())
            return false;
        for (; pos < inner.size(); ++pos)
            if (!IsUnreserved(inner[pos]) && !IsSubDelim(inner[pos]) && inner[pos] != ':')
                return false;
        return true;
    }
    in6_addr address{};
    return inet_pton(AF_INET6, inner.c_str(), &address) == 1;
}

bool ParseUrl(const std::string& text, UrlParts* parts)
{
    const size_t separator = text.find(SCHEME_SEPARATOR);
    if (separator == std::string::npos || separator == 0)
        return false;
    parts->scheme = text.substr(0, separator);
    if (!std::isalpha(static_cast<unsigned char>(parts->scheme[0])))
        return false;
    for (char c : parts->scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;

    const std::string rest = text.substr(separator + 3);
    const size_t authorityEnd = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, authorityEnd);
    std::string tail = authorityEnd == std::string::npos ? std::string() : rest.substr(authorityEnd);

    // Path, query and fragment.
    const size_t fragment = tail.find('#');
    if (fragment != std::string::npos)
    {
        parts->hasFragment = true;
        tail.resize(fragment);
    }
    const size_t query = tail.find('?');
    if (query != std::string::npos)
    {
        parts->hasQuery = true;
        tail.resize(query);
    }
    parts->path = tail;

    const size_t at = authority.rfind('@');
    if (at != std::string::npos)
    {
        parts->hasUserInfo = true;
        authority = authority.substr(at + 1);
    }

    std::string hostText;
    if (!authority.empty() && authority[0] == '[')
    {
        const size_t close = authority.find(']');
        if (close == std::string::npos)
            return false;
        hostText = authority.substr(0, close + 1);
        if (!IsIPLiteral(authority.substr(1, close - 1)))
            return false;
        parts->hostKind = UrlParts::IPLiteral;
        const std::string after = authority.substr(close + 1);
        if (!after.empty())
        {
            if (after[0] != ':')
                return false;
            parts->hasPort = true;
            parts->port = after.substr(1);
        }
    }
    else
    {
        const size_t colon = authority.find(':');
        hostText = authority.substr(0, colon);
        if (colon != std::string::npos)
        {
            parts->hasPort = true;
            parts->port = authority.substr(colon + 1);
        }
        for (size_t i = 0; i < hostText.size(); ++i)
        {
            const char c = hostText[i];
            if (c == '%' || IsUnreserved(c) || IsSubDelim(c))
                continue;
            return false;
        }
        parts->hostKind = IsIPv4Address(hostText) ? UrlParts::IPv4 : UrlParts::RegName;
    }
    for (char c : parts->port)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    if (parts->hostKind == UrlParts::IPLiteral)
        parts->host = hostText;
    else if (!PercentDecode(hostText, &parts->host))
        return false;
    return true;
}

} // namespace

std::string NormalizeString(const std::string& value)
{
    const std::locale locale;
    size_t begin = 0;
    size_t end = value.size();
    while (begin < end && std::isspace(value[begin], locale))
        ++begin;
    while (end > begin && std::isspace(value[end - 1], locale))
        --end;
    std::string result = value.substr(begin, end - begin);
    for (char& c : result)
        c = std::tolower(c, locale);
    return result;
}

bool IsValidHostname(const std::string& host)
{
    if (host.empty() || host.size() > 253)
        return false;
    static const char* const hostPattern =
        "^([a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?)(\\.[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?)*$";
    if (!std::regex_match(host, std::regex(hostPattern, std::regex::ECMAScript)))
        return false;
    // A name of numeric labels only is a malformed address, not a host name. Names that merely contain
    // dotted numbers ("v1.2.3.example.com") stay valid.
    if (std::regex_match(host, std::regex("^[0-9]+(\\.[0-9]+)*$", std::regex::ECMAScript)))
        return false;
    return true;
}

bool IsValidPort(const std::string& port)
{
    if (port.empty())
        return false;
    for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(port.c_str(), &end, 10);
    if (errno == ERANGE || end == port.c_str() || *end != '\0')
        return false;
    return value >= 1 && value <= 65535;
}

bool IsValidLocation(const std::string& value)
{
    std::string text = NormalizeString(value);
    if (text.empty())
        return true;
    if (text.find(SCHEME_SEPARATOR) == std::string::npos)
        text = std::string(HTTP_SCHEME) + SCHEME_SEPARATOR + text;

    UrlParts parts;
    if (!ParseUrl(text, &parts))
        return false;
    if (parts.scheme != HTTP_SCHEME && parts.scheme != HTTPS_SCHEME)
        return false;
    if (parts.host.empty())
        return false;
    if (parts.hostKind == UrlParts::RegName && !IsValidHostname(parts.host))
        return false;
    if (parts.hasPort && !IsValidPort(parts.port))
        return false;
    if (!parts.path.empty() || parts.hasUserInfo || parts.hasQuery)
        return false;
    return !parts.hasFragment;
}

} // namespace NetworkLocation

std::string NetworkLocationParser(const std::string& value, const std::string& /*context*/)
{
    return NetworkLocation::NormalizeString(value);
}

bool NetworkLocationValidator(const TupleElement& element)
{
    try
    {
        std::string text;
        if (!Detail::ReadString(element, &text))
            return false;
        return NetworkLocation::IsValidLocation(text);
    }
    catch (...)
    {
        return false;
    }
}

} // namespace Config
