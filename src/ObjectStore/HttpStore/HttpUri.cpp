#include "ObjectStore/HttpStore/HttpUri.h"

#include <algorithm>
#include <cctype>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"

namespace
{
[[noreturn]] void Invalid()
{
    VELOR_THROW(InvalidArgumentException("Invalid URL"));
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    const std::string p(prefix);
    if (text.size() < p.size())
        return false;
    for (size_t i = 0; i < p.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != p[i])
            return false;
    return true;
}

HttpUri ParseAfterScheme(HttpScheme scheme, const std::string& text, size_t start)
{
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F)
            Invalid();
    HttpUri uri;
    uri.scheme = scheme;
    const size_t end = text.find_first_of("/?#", start);
    const std::string authority = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    uri.rest = end == std::string::npos ? std::string() : text.substr(end);
    if (authority.find('@') != std::string::npos)
        Invalid();
    std::string portText;
    if (!authority.empty() && authority[0] == '[')
    {
        const size_t close = authority.find(']');
        if (close == std::string::npos)
            Invalid();
        uri.host = authority.substr(0, close + 1);
        const std::string after = authority.substr(close + 1);
        if (!after.empty())
        {
            if (after[0] != ':')
                Invalid();
            portText = after.substr(1);
            if (portText.empty())
                Invalid();
        }
    }
    else
    {
        const size_t colon = authority.find(':');
        uri.host = authority.substr(0, colon);
        if (colon != std::string::npos)
        {
            portText = authority.substr(colon + 1);
            if (portText.empty())
                Invalid();
        }
    }
    if (uri.host.empty() || uri.host == "[]")
        Invalid();
    if (!portText.empty())
    {
        if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), ::isdigit))
            Invalid();
        const unsigned long port = std::stoul(portText);
        if (port == 0 || port > 65535)
            Invalid();
        uri.port = static_cast<uint16_t>(port);
    }
    return uri;
}
} // namespace

HttpUri HttpUri::Parse(const std::string& text)
{
    if (StartsWithNoCase(text, "https://"))
        return ParseAfterScheme(HttpScheme::Https, text, 8);
    if (StartsWithNoCase(text, "http://"))
        return ParseAfterScheme(HttpScheme::Http, text, 7);
    Invalid();
}

HttpUri HttpUri::ParseLocation(const std::string& text)
{
    if (text.find("://") == std::string::npos)
        return ParseAfterScheme(HttpScheme::Http, text, 0);
    return Parse(text);
}

std::string HttpUri::HostHeader() const
{
    if (port == 0 || port == DefaultPort(scheme))
        return host;
    return host + ":" + std::to_string(port);
}

std::string HttpUri::ToString() const
{
    std::string text = scheme == HttpScheme::Https ? "https://" : "http://";
    text += host;
    if (port)
        text += ":" + std::to_string(port);
    text += rest.empty() || rest[0] != '/' ? "/" + rest : rest;
    return text;
}

HttpUri CreateUriFromPreEncodedString(const std::string& url)
{
    return HttpUri::Parse(url);
}
