#pragma once
// The peer of a connection: the text that names it in log lines and connection texts, and its socket
// endpoint. Equality and hashing use the endpoint alone (two names of one address:port are one peer);
// written to a stream, a value writes its name only. A default value has an empty name and 0.0.0.0:0.

#include <functional>
#include <ostream>
#include <string>

#include <boost/asio/ip/tcp.hpp>

struct RemoteTcpEndpoint
{
    RemoteTcpEndpoint() = default;
    RemoteTcpEndpoint(std::string name, boost::asio::ip::tcp::endpoint endpoint)
        : name(std::move(name)), endpoint(std::move(endpoint))
    {
    }

    bool operator==(const RemoteTcpEndpoint& other) const { return endpoint == other.endpoint; }
    bool operator!=(const RemoteTcpEndpoint& other) const { return !(*this == other); }

    std::string name;
    boost::asio::ip::tcp::endpoint endpoint{boost::asio::ip::address_v4::any(), 0};
};

inline std::ostream& operator<<(std::ostream& os, const RemoteTcpEndpoint& endpoint)
{
    return os << endpoint.name;
}

inline std::string to_string(const RemoteTcpEndpoint& endpoint)
{
    return endpoint.name;
}

// The text boost.asio gives an endpoint: address:port, an IPv6 address in square brackets.
std::string EndpointText(const boost::asio::ip::tcp::endpoint& endpoint);

template <> struct std::hash<RemoteTcpEndpoint>
{
    size_t operator()(const RemoteTcpEndpoint& value) const noexcept;
};
