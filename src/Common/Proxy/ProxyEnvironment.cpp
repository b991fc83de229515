#include "Common/Proxy/ProxyEnvironment.h"

#include <cstdlib>
#include <vector>

#include <Poco/String.h>
#include <Poco/URI.h>
#include <boost/algorithm/string/trim.hpp>

#include "Common/Proxy/EndpointParsing.h"

namespace ProxyEnvironment
{

namespace
{

std::optional<std::string> FirstSet(const Reader& reader, std::initializer_list<const char*> names)
{
    for (const char* name : names)
    {
        auto value = reader(name);
        if (value && !boost::algorithm::trim_copy(*value).empty())
            return boost::algorithm::trim_copy(*value);
    }
    return std::nullopt;
}

bool HostMatches(const std::string& host, std::string pattern)
{
    if (pattern.rfind("*.", 0) == 0)
        pattern.erase(0, 1);
    if (!pattern.empty() && pattern[0] == '.')
        pattern.erase(0, 1);
    if (pattern.empty())
        return false;
    if (host == pattern)
        return true;
    return host.size() > pattern.size() && host.compare(host.size() - pattern.size(), pattern.size(), pattern) == 0 &&
           host[host.size() - pattern.size() - 1] == '.';
}

} // namespace

std::optional<std::string> ReadProcessEnvironment(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

bool IsExcluded(const std::string& host, uint16_t port, const std::string& noProxy)
{
    const std::string target = Poco::toLower(host);
    size_t start = 0;
    while (start <= noProxy.size())
    {
        auto comma = noProxy.find(',', start);
        if (comma == std::string::npos)
            comma = noProxy.size();
        std::string entry = Poco::toLower(boost::algorithm::trim_copy(noProxy.substr(start, comma - start)));
        start = comma + 1;
        if (entry.empty())
            continue;
        if (entry == "*")
            return true;
        std::optional<uint16_t> entryPort;
        std::string entryHost = entry;
        if (entry[0] == '[')
        {
            const auto close = entry.find(']');
            entryHost = entry.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            if (close != std::string::npos && close + 1 < entry.size() && entry[close + 1] == ':')
            {
                try
                {
                    entryPort = ParsePortText(entry.substr(close + 2));
                }
                catch (const std::invalid_argument&)
                {
                    continue;
                }
            }
        }
        else if (entry.find(':') != std::string::npos && entry.find(':') == entry.rfind(':'))
        {
            const auto colon = entry.find(':');
            entryHost = entry.substr(0, colon);
            try
            {
                entryPort = ParsePortText(entry.substr(colon + 1));
            }
            catch (const std::invalid_argument&)
            {
                continue; // an unusable entry excludes nothing
            }
        }
        std::string bareTarget = target;
        if (bareTarget.size() >= 2 && bareTarget.front() == '[')
            bareTarget = bareTarget.substr(1, bareTarget.size() - 2);
        if (entryPort && *entryPort != port)
            continue;
        if (HostMatches(bareTarget, entryHost))
            return true;
    }
    return false;
}

std::string Answer(const std::string& targetUrl, const Reader& reader)
{
    std::string host;
    uint16_t port = 0;
    std::string scheme;
    try
    {
        const Poco::URI uri(targetUrl);
        host = uri.getHost();
        port = uri.getPort();
        scheme = uri.getScheme();
    }
    catch (const std::exception&)
    {
        return "DIRECT";
    }
    const auto proxy = scheme == "http" ? FirstSet(reader, {"http_proxy", "HTTP_PROXY"})
                                        : FirstSet(reader, {"https_proxy", "HTTPS_PROXY"});
    if (!proxy)
        return "DIRECT";
    const auto noProxy = FirstSet(reader, {"no_proxy", "NO_PROXY"});
    if (noProxy && IsExcluded(host, port, *noProxy))
        return "DIRECT";
    return "PROXY " + *proxy;
}

} // namespace ProxyEnvironment
