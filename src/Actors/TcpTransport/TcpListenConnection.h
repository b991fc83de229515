#pragma once
// The listening side of the TCP transport: opens a listening socket on one endpoint, accepts in a loop
// and hands each accepted socket, made into a connection by the accepted-connection factory, to OnAccept.
// It knows nothing of hosts, frames or TLS (adopting a connection and starting its TLS belong to the host
// manager and the host, which refuse to listen without a server TLS context).
//
//   idle --Listen--> listening (one accept armed at a time; re-armed after every completion)
//   listening/failed --AsyncStop--> idle (an accept in flight completes aborted: no OnAccept, no re-arm;
//                                         a socket accepted just then is shut down and closed)
//
// Listen throws on failure (after "bind or listen failed! Details: ..." for bind and listen) and leaves the
// listening flag set; a later AsyncStop still cleans up. Port 0 lets the system choose; GetEndpoint then
// reports the bound port. OnAccept runs on the I/O thread without the listener's mutex. Must be owned by a
// std::shared_ptr (every asynchronous step holds a strong reference).

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/io_context_strand.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "Actors/TcpTransport/Delegate.h"
#include "Actors/TcpTransport/TcpConnectionFactories.h"
#include "Common/Logger/Logger.h"

class TcpListenConnection : public std::enable_shared_from_this<TcpListenConnection>, private Logger
{
public:
    TcpListenConnection(boost::asio::io_context* ioContext, boost::asio::ip::tcp::endpoint endpoint,
                        const TcpMessageFactory& messageFactory, const AcceptedConnectionFactory& connectionFactory,
                        const std::string& loggerPrefix);
    ~TcpListenConnection();

    // Accepted connections would run in plaintext without a server context: whoever starts a listener
    // checks first. Throws InvalidStateException "A listener needs a server TLS context." for null.
    static void RequireServerContext(const std::shared_ptr<TLSContext>& serverContext);

    void Listen();
    // Stops on the strand, then calls `done` (also when the stop threw).
    void AsyncStop(std::function<void()> done);

    boost::asio::ip::tcp::endpoint GetEndpoint() const;

    Delegate<void(std::shared_ptr<TcpConnectionBase>)> OnAccept;

private:
    void StartAccept();
    void HandleAcceptGuarded(const boost::system::error_code& error);
    std::shared_ptr<TcpConnectionBase> HandleAccept(const boost::system::error_code& error);
    void StopInternal();

    boost::asio::ip::tcp::endpoint endpoint;
    mutable std::mutex mutex;
    boost::asio::io_context* ioContext;
    boost::asio::ip::tcp::acceptor acceptor;
    boost::asio::io_context::strand strand;
    bool listening = false;
    std::unique_ptr<boost::asio::ip::tcp::socket> pendingSocket;
    const TcpMessageFactory& messageFactory;
    AcceptedConnectionFactory connectionFactory;
};
