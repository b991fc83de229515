#include "Actors/TcpTransport/TcpResolver.h"

#include <memory>

namespace
{
constexpr auto RESOLVE_FLAGS = boost::asio::ip::resolver_base::address_configured;
}

TcpResolver::TcpResolver(boost::asio::io_context* ioContext, uint16_t defaultPort)
    : m_resolver(*ioContext), m_defaultPort(defaultPort)
{
}

TcpResolver::Endpoints TcpResolver::GetResolvedEndpoints(const boost::system::error_code& error,
                                                         const boost::asio::ip::tcp::resolver::results_type& results)
{
    Endpoints endpoints;
    if (error)
        return endpoints;
    for (const auto& entry : results)
        endpoints.push_back(entry.endpoint());
    return endpoints;
}

TcpResolver::Endpoints TcpResolver::ResolveDns(const std::string& host, uint16_t port)
{
    boost::system::error_code error;
    // The unspecified protocol asks for every configured family; the service is the decimal port.
    auto results = m_resolver.resolve(host, std::to_string(port), RESOLVE_FLAGS, error);
    return GetResolvedEndpoints(error, results);
}

void TcpResolver::AsyncResolveDns(const std::string& host, uint16_t port, Callback callback)
{
    auto shared = std::make_shared<Callback>(std::move(callback));
    m_resolver.async_resolve(
        host, std::to_string(port), RESOLVE_FLAGS,
        [shared](const boost::system::error_code& error, const boost::asio::ip::tcp::resolver::results_type& results)
        { (*shared)(error, GetResolvedEndpoints(error, results)); });
}
