#include "Common/Proxy/EndpointParsing.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "Common/Exception/Exception.h"

namespace
{

struct EndpointText
{
    std::string address;
    std::optional<std::string> port;
};

EndpointText ParseIpV6Endpoint(const std::string& text)
{
    const auto close = text.find(']');
    if (close == std::string::npos)
        VELOR_THROW(std::invalid_argument("Malformed IPv6 endpoint."));
    EndpointText result{text.substr(1, close - 1), std::nullopt};
    if (close + 1 == text.size())
        return result;
    if (text[close + 1] != ':' || close + 2 == text.size())
        VELOR_THROW(std::invalid_argument("Malformed IPv6 endpoint."));
    result.port = text.substr(close + 2);
    return result;
}

EndpointText ParseIpV4Endpoint(const std::string& text)
{
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        return {text, std::nullopt};
    if (colon + 1 == text.size())
        VELOR_THROW(std::invalid_argument("Malformed IPv4 endpoint."));
    return {text.substr(0, colon), text.substr(colon + 1)};
}

} // namespace

uint16_t ParsePortText(const std::string& text)
{
    const size_t start = !text.empty() && text[0] == '+' ? 1 : 0;
    if (start == text.size() || text.size() - start > 5 ||
        text.find_first_not_of("0123456789", start) != std::string::npos)
        VELOR_THROW(std::invalid_argument("Invalid port."));
    const unsigned long value = std::stoul(text.substr(start));
    if (value > 65535)
        VELOR_THROW(std::invalid_argument("Invalid port."));
    return static_cast<uint16_t>(value);
}

boost::asio::ip::tcp::endpoint ParseIpPort(const std::string& text, uint16_t defaultPort)
{
    if (text.empty())
        return {boost::asio::ip::address_v4::any(), 0};
    const EndpointText parts = text[0] == '[' ? ParseIpV6Endpoint(text) : ParseIpV4Endpoint(text);
    const uint16_t port = parts.port ? ParsePortText(*parts.port) : defaultPort;
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address(parts.address, ec);
    if (ec)
        VELOR_THROW(std::invalid_argument("The IP address is malformed."));
    return {address, port};
}

std::pair<std::string, uint16_t> ParseHostPort(const std::string& text, uint16_t defaultPort)
{
    if (text.empty())
        return {std::string(), defaultPort};
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;)
    {
        const auto colon = text.find(':', start);
        fields.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    if (fields.size() > 2)
        VELOR_THROW(std::invalid_argument("Malformed endpoint address."));
    if (fields.size() == 2)
        return {fields[0], ParsePortText(fields[1])};
    return {fields[0], defaultPort};
}
