#include "Actors/TcpTransport/RemoteTcpEndpoint.h"

#include <sstream>

std::string EndpointText(const boost::asio::ip::tcp::endpoint& endpoint)
{
    std::ostringstream os;
    os << endpoint;
    return os.str();
}

size_t std::hash<RemoteTcpEndpoint>::operator()(const RemoteTcpEndpoint& value) const noexcept
{
    const auto& address = value.endpoint.address();
    size_t seed = std::hash<unsigned short>()(value.endpoint.port());
    const auto mix = [&seed](size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    if (address.is_v4())
    {
        mix(std::hash<uint32_t>()(address.to_v4().to_uint()));
    }
    else
    {
        const auto v6 = address.to_v6();
        for (const unsigned char byte : v6.to_bytes())
            mix(byte);
        mix(std::hash<unsigned long>()(v6.scope_id()));
    }
    return seed;
}
