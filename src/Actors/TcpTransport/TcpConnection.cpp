#include "Actors/TcpTransport/TcpConnection.h"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "Actors/ExecuteGuarded.h"

TcpConnection::TcpConnection(boost::asio::io_context* ioContext, const RemoteTcpEndpoint& endpoint,
                             const TcpMessageFactory& messageFactory, std::shared_ptr<TLSContext> tlsContext,
                             std::shared_ptr<TcpTransportConfig> config)
    : TcpConnectionCommon(ioContext, endpoint, messageFactory, std::move(tlsContext), std::move(config))
{
    LOG_DEBUG(logger, "New connection ", ToString(), " accepted.");
}

TcpConnection::TcpConnection(std::unique_ptr<boost::asio::ip::tcp::socket> acceptedSocket,
                             const TcpMessageFactory& messageFactory)
    : TcpConnectionCommon(std::move(acceptedSocket), messageFactory)
{
}

TcpConnection::~TcpConnection()
{
    closeSynchronously = true;
    DisconnectInternal();
    headerReadHandler = nullptr;
    bodyReadHandler = nullptr;
}

TcpConnectionInfo TcpConnection::GetInfo() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    TcpConnectionInfo info;
    if (!socket)
        return info;
    info.origin = origin;
    info.state = state;
    info.localEndpoint = localEndpoint;
    info.remoteEndpoint = remoteEndpoint;
    info.bytesSent = bytesSent;
    info.bytesReceived = bytesReceived;
    info.messagesSent = messagesSent;
    info.messagesReceived = messagesReceived;
    return info;
}

void TcpConnection::SetReadMessageHandlers()
{
    auto self = std::static_pointer_cast<TcpConnection>(GetSharedFromThis());
    headerReadHandler = [self](const boost::system::error_code& error, std::size_t bytes)
    { self->EndMessageHeaderReadGuarded(error, bytes); };
    auto second = std::static_pointer_cast<TcpConnection>(GetSharedFromThis());
    bodyReadHandler = [second](const boost::system::error_code& error, std::size_t bytes)
    { second->EndOptHeaderAndBodyReadGuarded(error, bytes); };
}

void TcpConnection::ResetReadMessageHandlers()
{
    // Detached from the members before destruction: a handler's destructor may drop the last reference.
    WriteHandler header = std::move(headerReadHandler);
    headerReadHandler = nullptr;
    WriteHandler body = std::move(bodyReadHandler);
    bodyReadHandler = nullptr;
}

void TcpConnection::DoBeginMessageRead()
{
    BeginMessageHeaderRead();
}

void TcpConnection::BeginMessageHeaderRead()
{
    auto self = GetSharedFromThis();
    strand.dispatch(
        [self, this]
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            if (!headerReadHandler || !readMessage)
                return;
            const MemRange view = readMessage->GetFixedHeaderMutable();
            const auto target = boost::asio::buffer(view.Data(), view.Size());
            if (tlsStream)
                boost::asio::async_read(*tlsStream, target, boost::asio::transfer_all(), headerReadHandler);
            else
                boost::asio::async_read(*socket, target, boost::asio::transfer_all(), headerReadHandler);
        });
}

void TcpConnection::EndMessageHeaderReadGuarded(const boost::system::error_code& error, std::size_t bytes) noexcept
{
    const bool ok = ExecuteGuarded([&] { return EndMessageHeaderRead(error, bytes); },
                                   [](const std::string&) { return false; }, ExceptionDetails::Detailed);
    if (!ok)
        Disconnect();
}

bool TcpConnection::EndMessageHeaderRead(const boost::system::error_code& error, std::size_t bytes)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    const std::size_t expected = readMessage ? readMessage->HeaderLength() : TcpMessage::FIXED_HEADER_LENGTH;
    if (error || bytes != expected || !readMessage)
    {
        HandleReadError(error, expected, bytes);
        return false;
    }
    if (!readMessage->DecodeFixedHeader())
    {
        HandleDecodeError();
        return false;
    }
    bytesReceived += expected;
    ResetInactivityTimer();
    BeginOptHeaderAndBodyRead();
    return true;
}

void TcpConnection::BeginOptHeaderAndBodyRead()
{
    if (!IsConnected())
        return;
    TcpMessage& m = *readMessage;
    std::vector<boost::asio::mutable_buffer> buffers;
    if (m.optHeaderLength != 0)
    {
        if (!m.headerBuffer || m.headerBuffer->Size() < m.optHeaderLength)
            m.headerBuffer = std::make_unique<MutableBuffer>(m.optHeaderLength);
        buffers.emplace_back(m.headerBuffer->MutableData(), m.optHeaderLength);
    }
    if (!m.bodyBuffer || m.bodyBuffer->Size() < m.bodyLength)
        m.bodyBuffer = std::make_unique<MutableBuffer>(m.bodyLength);
    buffers.emplace_back(m.bodyBuffer->MutableData(), m.bodyLength);
    auto self = GetSharedFromThis();
    strand.dispatch(
        [self, this, buffers]
        {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            if (!bodyReadHandler)
                return;
            if (tlsStream)
                boost::asio::async_read(*tlsStream, buffers, boost::asio::transfer_all(), bodyReadHandler);
            else
                boost::asio::async_read(*socket, buffers, boost::asio::transfer_all(), bodyReadHandler);
        });
}

void TcpConnection::EndOptHeaderAndBodyReadGuarded(const boost::system::error_code& error, std::size_t bytes) noexcept
{
    ExecuteGuarded([&] { OnEntireMessageReceived(EndOptHeaderAndBodyRead(error, bytes), bytes); },
                   [this](const std::string&) { Disconnect(); }, ExceptionDetails::Detailed);
}

bool TcpConnection::EndOptHeaderAndBodyRead(const boost::system::error_code& error, std::size_t bytes)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!readMessage)
    {
        HandleReadError(error, std::nullopt, bytes);
        return false;
    }
    const std::size_t expected = readMessage->optHeaderLength + readMessage->bodyLength;
    if (error || bytes != expected)
    {
        HandleReadError(error, expected, bytes);
        return false;
    }
    if (!readMessage->DecodeOptHeaders())
    {
        HandleDecodeError();
        return false;
    }
    return true;
}

void TcpConnection::OnTLSClientHandshake(const boost::system::error_code& error)
{
    ExecuteGuarded(
        [&]
        {
            if (!error && SetConnected())
                return;
            LOG_DEBUG(logger, "TLS client handshake failed for ", ToString(), ": ", error.message());
            Disconnect();
        },
        [this](const std::string&) { Disconnect(); }, ExceptionDetails::Detailed);
}

void TcpConnection::OnTLSServerHandshake(const boost::system::error_code& error)
{
    ExecuteGuarded(
        [&]
        {
            if (!error)
            {
                LOG_DEBUG(logger, "TLS server handshake succeeded for ", ToString());
                handlers.onConnect(this);
                return;
            }
            LOG_DEBUG(logger, "TLS server handshake failed for ", ToString(), ": ", error.message());
            Disconnect();
        },
        [this](const std::string&) { Disconnect(); }, ExceptionDetails::Detailed);
}

void TcpConnection::DoAsyncWrite(std::vector<boost::asio::const_buffer>&& buffers, const WriteHandler& handler)
{
    if (tlsStream)
        boost::asio::async_write(*tlsStream, std::move(buffers), boost::asio::transfer_all(), handler);
    else
        boost::asio::async_write(*socket, std::move(buffers), boost::asio::transfer_all(), handler);
}
