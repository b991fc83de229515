#include "Actors/TcpTransport/TcpListenConnection.h"

#include "Actors/ExecuteGuarded.h"
#include "Common/Exception/CommonExceptions.h"

TcpListenConnection::TcpListenConnection(boost::asio::io_context* ioContext, boost::asio::ip::tcp::endpoint endpoint,
                                         const TcpMessageFactory& messageFactory,
                                         const AcceptedConnectionFactory& connectionFactory,
                                         const std::string& loggerPrefix)
    : Logger(loggerPrefix + ".ListenConnection"), endpoint(std::move(endpoint)), ioContext(ioContext),
      acceptor(*ioContext), strand(*ioContext), messageFactory(messageFactory), connectionFactory(connectionFactory)
{
}

TcpListenConnection::~TcpListenConnection()
{
    ExecuteSafe([this] { StopInternal(); });
}

void TcpListenConnection::RequireServerContext(const std::shared_ptr<TLSContext>& serverContext)
{
    if (!serverContext)
        VELOR_THROW(InvalidStateException("A listener needs a server TLS context."));
}

boost::asio::ip::tcp::endpoint TcpListenConnection::GetEndpoint() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return endpoint;
}

void TcpListenConnection::Listen()
{
    std::lock_guard<std::mutex> lock(mutex);
    listening = true;
    acceptor.open(endpoint.protocol());
    acceptor.set_option(boost::asio::socket_base::reuse_address(true));
    try
    {
        acceptor.bind(endpoint);
        acceptor.listen(128);
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(*this, "bind or listen failed! Details: ", e.what(), ", endpoint: ", endpoint);
        throw;
    }
    endpoint = acceptor.local_endpoint();
    LOG_DEBUG(*this, "Listening on ", endpoint);
    StartAccept();
}

void TcpListenConnection::StartAccept()
{
    if (!pendingSocket)
        pendingSocket = std::make_unique<boost::asio::ip::tcp::socket>(*ioContext);
    auto self = shared_from_this();
    strand.dispatch(
        [self]
        {
            // The socket is read under the mutex only where it is replaced; here it is the armed one.
            if (!self->pendingSocket)
                return;
            self->acceptor.async_accept(*self->pendingSocket, [self](const boost::system::error_code& error)
                                        { self->HandleAcceptGuarded(error); });
        });
}

void TcpListenConnection::HandleAcceptGuarded(const boost::system::error_code& error)
{
    ExecuteGuarded(
        [&]
        {
            auto connection = HandleAccept(error);
            if (connection)
                OnAccept(connection);
        },
        [this, error](const std::string&) { LOG_INFO(*this, "OnAccept failed: ", error); }, ExceptionDetails::Detailed);
}

std::shared_ptr<TcpConnectionBase> TcpListenConnection::HandleAccept(const boost::system::error_code& error)
{
    std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<TcpConnectionBase> connection;
    if (!listening)
    {
        if (!error && pendingSocket)
        {
            boost::system::error_code ignored;
            pendingSocket->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
            pendingSocket->close(ignored);
            pendingSocket.reset();
        }
        return connection;
    }
    if (!error)
    {
        auto socket = std::move(pendingSocket);
        try
        {
            if (!connectionFactory)
                throw std::bad_function_call();
            connection = connectionFactory(std::move(socket), messageFactory);
        }
        catch (...)
        {
            LOG_ERROR(*this, "Failed to initialize accepted connection: ",
                      GetExceptionMessage(std::current_exception(), "", ExceptionDetails::Detailed));
            connection.reset();
        }
        if (socket)
        {
            boost::system::error_code ignored;
            socket->close(ignored);
        }
    }
    else
    {
        LOG_ERROR(*this, "Failed to accept a new connection: ", error);
    }
    StartAccept();
    return connection;
}

void TcpListenConnection::AsyncStop(std::function<void()> done)
{
    auto self = shared_from_this();
    strand.dispatch(
        [self, done = std::move(done)]
        {
            ExecuteSafe([&] { self->StopInternal(); });
            if (done)
                done();
        });
}

void TcpListenConnection::StopInternal()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!listening)
        return;
    boost::system::error_code ignored;
    if (acceptor.is_open())
        acceptor.cancel(ignored);
    acceptor.close(ignored);
    listening = false;
    LOG_DEBUG(*this, "Stopped listening on ", endpoint);
}
