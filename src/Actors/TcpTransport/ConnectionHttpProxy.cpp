#include "Actors/TcpTransport/ConnectionHttpProxy.h"

#include <istream>
#include <ostream>

#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/NetException.h>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "Common/Exception/Exception.h"

template <class BaseConnection>
ConnectionHttpProxy<BaseConnection>::ConnectionHttpProxy(
    boost::asio::io_context* ioContext, const RemoteTcpEndpoint& endpoint, TcpProxyConfig proxy,
    const TcpMessageFactory& messageFactory, std::shared_ptr<TLSContext> tlsContext,
    std::shared_ptr<TcpTransportConfig> config, std::unique_ptr<Proxy::NegotiateAuthProviderBase> negotiateProvider)
    : BaseConnection(ioContext, endpoint, messageFactory, std::move(tlsContext), std::move(config)),
      proxyIoContext(ioContext), proxyConfig(std::move(proxy)), negotiateProvider(std::move(negotiateProvider))
{
    logPrefix = "[Proxy " + EndpointText(proxyConfig.GetEndpoint()) + " -> " + endpoint.name + "] ";
    if (this->negotiateProvider)
        servicePrincipalName =
            "HTTP/" + (proxyConfig.GetFqdn().empty() ? proxyConfig.GetProxyHost() : proxyConfig.GetFqdn());
}

template <class BaseConnection> ConnectionHttpProxy<BaseConnection>::~ConnectionHttpProxy()
{
    // No shared owner is left: the close must happen now, not on the strand.
    this->closeSynchronously = true;
    DisconnectTunnel();
}

template <class BaseConnection>
std::shared_ptr<ConnectionHttpProxy<BaseConnection>> ConnectionHttpProxy<BaseConnection>::Self()
{
    return std::static_pointer_cast<ConnectionHttpProxy>(this->GetSharedFromThis());
}

template <class BaseConnection> void ConnectionHttpProxy<BaseConnection>::Disconnect()
{
    DisconnectTunnel();
}

template <class BaseConnection> void ConnectionHttpProxy<BaseConnection>::DisconnectTunnel()
{
    std::unique_lock<std::recursive_mutex> lock(this->mutex);
    if (proxyConnection && StillConnecting())
    {
        // Kept alive here: its disconnect handler re-enters this Disconnect, which releases the member.
        const std::shared_ptr<TcpConnection> proxy = proxyConnection;
        proxy->Disconnect();
        proxyConnection.reset();
        lock.unlock();
        LOG_DEBUG(this->logger, logPrefix, "Disconnected proxy connection");
    }
    else
    {
        lock.unlock();
    }
    TcpConnectionCommon::Disconnect();
}

template <class BaseConnection> void ConnectionHttpProxy<BaseConnection>::AsyncConnect()
{
    {
        std::lock_guard<std::recursive_mutex> lock(this->mutex);
        if (!StillConnecting())
            return;
        const auto& proxyEndpoint = proxyConfig.GetEndpoint();
        proxyConnection = std::make_shared<TcpConnection>(
            proxyIoContext, RemoteTcpEndpoint(EndpointText(proxyEndpoint), proxyEndpoint), this->messageFactory,
            nullptr, std::make_shared<TcpTransportConfig>());
        auto self = Self();
        TcpConnectionHandlers proxyHandlers;
        proxyHandlers.onConnect = TcpConnectionHandlers::ConnectionCallback([self](TcpConnectionBase* connection)
                                                                            { self->OnProxyConnect(connection); });
        proxyHandlers.onDisconnect = TcpConnectionHandlers::ConnectionCallback(
            [self](TcpConnectionBase* connection) { self->OnProxyDisconnect(connection); });
        proxyConnection->SetHandlers(std::move(proxyHandlers));
        proxyConnection->BeginConnect(std::nullopt);
    }
    LOG_DEBUG(this->logger, logPrefix, "Connecting to proxy");
}

template <class BaseConnection> void ConnectionHttpProxy<BaseConnection>::OnProxyConnect(TcpConnectionBase*)
{
    LOG_TRACE(this->logger, logPrefix, "Connected to proxy");
    SetUpProxyTunnel();
}

template <class BaseConnection> void ConnectionHttpProxy<BaseConnection>::OnProxyDisconnect(TcpConnectionBase*)
{
    LOG_TRACE(this->logger, logPrefix, "Proxy disconnected ");
    Disconnect();
}

template <class BaseConnection> void ConnectionHttpProxy<BaseConnection>::SetUpProxyTunnel()
{
    LOG_TRACE(this->logger, logPrefix, "Setting up CONNECT tunnel to ", this->remoteEndpoint.name);
    BuildProxyRequest(std::nullopt);
    SendProxyRequest();
}

template <class BaseConnection>
void ConnectionHttpProxy<BaseConnection>::BuildProxyRequest(const std::optional<std::string>& token)
{
    requestBuffer.consume(requestBuffer.size());
    const std::string& target = this->remoteEndpoint.name;
    Poco::Net::HTTPRequest request("CONNECT", target, Poco::Net::HTTPMessage::HTTP_1_1);
    request.set("Host", target);
    request.set("Proxy-Connection", "Keep-Alive");
    if (token)
        request.set("Proxy-Authorization", Proxy::NEGOTIATE_SCHEME + " " + *token);
    else if (!proxyConfig.GetUser().empty())
        Poco::Net::HTTPBasicCredentials(proxyConfig.GetUser(), proxyConfig.GetPassword()).proxyAuthenticate(request);
    std::ostream os(&requestBuffer);
    request.write(os);
}

template <class BaseConnection> std::string ConnectionHttpProxy<BaseConnection>::RequestText() const
{
    const auto data = requestBuffer.data();
    return std::string(boost::asio::buffers_begin(data), boost::asio::buffers_end(data));
}

template <class BaseConnection> void ConnectionHttpProxy<BaseConnection>::SendProxyRequest()
{
    std::lock_guard<std::recursive_mutex> lock(this->mutex);
    if (!StillConnecting() || !proxyConnection)
        return;
    auto self = Self();
    boost::asio::async_write(proxyConnection->GetSocket(), requestBuffer,
                             [self](const boost::system::error_code& error, std::size_t)
                             { self->OnProxyRequestSent(error); });
}

template <class BaseConnection>
void ConnectionHttpProxy<BaseConnection>::OnProxyRequestSent(const boost::system::error_code& error)
{
    LOG_TRACE(this->logger, logPrefix, "OnProxyRequestSent");
    if (error)
    {
        LOG_ERROR(this->logger, logPrefix, "Error connecting to proxy: ", error);
        Disconnect();
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(this->mutex);
    if (!StillConnecting() || !proxyConnection)
        return;
    auto self = Self();
    proxyConnection->AsyncReadUntil(responseBuffer, Proxy::HTTP_HEADERS_END,
                                    [self](const boost::system::error_code& readError, std::size_t)
                                    { self->OnProxyHeadersRead(readError); });
}

template <class BaseConnection>
void ConnectionHttpProxy<BaseConnection>::OnProxyHeadersRead(const boost::system::error_code& error)
{
    LOG_TRACE(this->logger, logPrefix, "OnProxyHeadersRead");
    if (error == boost::asio::error::operation_aborted)
    {
        LOG_DEBUG(this->logger, logPrefix, "OnProxyHeadersRead: operation aborted, possibly due to timeout");
        Disconnect();
        return;
    }
    if (error)
    {
        LOG_ERROR(this->logger, logPrefix, "Error reading proxy response headers: ", error);
        Disconnect();
        return;
    }
    try
    {
        lastReply = Poco::Net::HTTPResponse();
        std::istream is(&responseBuffer);
        lastReply.read(is);
        LOG_TRACE(this->logger, logPrefix, "Proxy CONNECT response: ", static_cast<int>(lastReply.getStatus()), " ",
                  lastReply.getReason());
        if (lastReply.getChunkedTransferEncoding())
            VELOR_THROW(Poco::Net::HTTPException("Cannot drain proxy response body: chunked transfer encoding", 0));
        const int64_t announced = lastReply.hasContentLength() ? lastReply.getContentLength64() : 0;
        const uint64_t length = announced > 0 ? static_cast<uint64_t>(announced) : 0;
        const uint64_t buffered = responseBuffer.size();
        const uint64_t unread = length > buffered ? length - buffered : 0;
        std::lock_guard<std::recursive_mutex> lock(this->mutex);
        if (!StillConnecting() || !proxyConnection)
            return;
        DrainBody(unread);
    }
    catch (const Poco::Exception& e)
    {
        OnProxyResponseError(e);
    }
}

// The body is drained in small chunks: its announced length comes from the proxy and may be anything.
template <class BaseConnection> void ConnectionHttpProxy<BaseConnection>::DrainBody(std::size_t left)
{
    auto self = Self();
    if (left == 0)
    {
        boost::asio::post(*proxyIoContext, [self] { self->OnProxyBodyRead(boost::system::error_code()); });
        return;
    }
    const std::size_t chunk = std::min(left, drainChunk.size());
    boost::asio::async_read(proxyConnection->GetSocket(), boost::asio::buffer(drainChunk.data(), chunk),
                            boost::asio::transfer_exactly(chunk),
                            [self, left, chunk](const boost::system::error_code& error, std::size_t)
                            {
                                if (error)
                                {
                                    self->OnProxyBodyRead(error);
                                    return;
                                }
                                std::lock_guard<std::recursive_mutex> lock(self->mutex);
                                if (!self->StillConnecting() || !self->proxyConnection)
                                    return;
                                self->DrainBody(left - chunk);
                            });
}

template <class BaseConnection>
void ConnectionHttpProxy<BaseConnection>::OnProxyBodyRead(const boost::system::error_code& error)
{
    LOG_TRACE(this->logger, logPrefix, "OnProxyBodyRead");
    if (error)
    {
        LOG_ERROR(this->logger, logPrefix, "Error reading proxy response body: ", error);
        Disconnect();
        return;
    }
    responseBuffer.consume(responseBuffer.size());
    try
    {
        HandleProxyResponse();
    }
    catch (const Poco::Exception& e)
    {
        OnProxyResponseError(e);
    }
}

template <class BaseConnection> void ConnectionHttpProxy<BaseConnection>::HandleProxyResponse()
{
    if (lastReply.getStatus() != Poco::Net::HTTPResponse::HTTP_OK)
        VELOR_THROW(Poco::Net::HTTPException(
            "HTTP error from proxy: " + std::to_string(static_cast<int>(lastReply.getStatus())) + " " +
                lastReply.getReason(),
            0));
    OnProxyTunnelEstablished();
}

template <class BaseConnection> void ConnectionHttpProxy<BaseConnection>::OnProxyResponseError(const Poco::Exception& e)
{
    LOG_ERROR(this->logger, logPrefix, "Proxy CONNECT failed: ", e.displayText());
    Disconnect();
}

template <class BaseConnection> void ConnectionHttpProxy<BaseConnection>::OnProxyTunnelEstablished()
{
    {
        std::unique_lock<std::recursive_mutex> lock(this->mutex);
        if (!StillConnecting() || !proxyConnection)
            return;
        auto tunnel = proxyConnection->DetachSocket();
        if (!tunnel)
        {
            // The proxy connection went down between the reply and the handover: no tunnel.
            lock.unlock();
            Disconnect();
            return;
        }
        this->AttachSocket(std::move(tunnel));
        proxyConnection.reset();
    }
    this->OnTcpConnect(boost::system::error_code());
    LOG_DEBUG(this->logger, logPrefix, "Proxy tunnel established");
}

template class ConnectionHttpProxy<TcpConnection>;
