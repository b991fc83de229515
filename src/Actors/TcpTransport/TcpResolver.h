#pragma once
// Name resolution for the TCP transport: a host name and a port to the TCP endpoints at which the host can
// be reached, in the order of the system resolver's answer (nothing sorted or removed). Every lookup asks
// the system resolver for any address family, stream sockets over TCP, and only the families configured on
// this machine (AI_ADDRCONFIG).
//
//   ResolveDns       blocks the calling thread; an empty list on failure; never throws, never logs
//   AsyncResolveDns  the lookup runs on the resolver library's private background thread; the callback runs
//                    on a thread running the I/O context, with the error code and the endpoints (empty on
//                    failure)
//
// Thread-safety: one resolver per owner; the synchronous form may run on any thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

class TcpResolver
{
public:
    using Endpoints = std::vector<boost::asio::ip::tcp::endpoint>;
    using Callback = std::function<void(const boost::system::error_code&, const Endpoints&)>;

    TcpResolver(boost::asio::io_context* ioContext, uint16_t defaultPort);

    Endpoints ResolveDns(const std::string& host, uint16_t port);
    void AsyncResolveDns(const std::string& host, uint16_t port, Callback callback);

    // The endpoints of a resolution result, in its order; empty when `error` reports a failure.
    static Endpoints GetResolvedEndpoints(const boost::system::error_code& error,
                                          const boost::asio::ip::tcp::resolver::results_type& results);

    uint16_t GetDefaultPort() const { return m_defaultPort; }

private:
    boost::asio::ip::tcp::resolver m_resolver;
    uint16_t m_defaultPort;
};
