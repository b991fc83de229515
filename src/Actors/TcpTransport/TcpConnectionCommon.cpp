#include "Actors/TcpTransport/TcpConnectionCommon.h"

#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>

#include "Actors/ExecuteGuarded.h"
#include "Crypto/TLSContext.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"

namespace
{

boost::asio::io_context* ContextOf(boost::asio::ip::tcp::socket& socket)
{
    return &static_cast<boost::asio::io_context&>(
        boost::asio::query(socket.get_executor(), boost::asio::execution::context));
}

int32_t TimerMilliseconds(std::chrono::milliseconds timeout)
{
    // Timers take the time-out as a signed 32-bit count of milliseconds.
    return static_cast<int32_t>(timeout.count());
}

} // namespace

TcpConnectionCommon::TcpConnectionCommon(boost::asio::io_context* ioContext, const TcpMessageFactory& messageFactory,
                                         std::shared_ptr<TLSContext> tlsContext)
    : ioContext(ioContext), messageFactory(messageFactory), tlsContext(std::move(tlsContext)), connectTimer(*ioContext),
      inactivityTimer(*ioContext), strand(*ioContext)
{
}

TcpConnectionCommon::TcpConnectionCommon(boost::asio::io_context* ioContext, const RemoteTcpEndpoint& endpoint,
                                         const TcpMessageFactory& messageFactory,
                                         std::shared_ptr<TLSContext> tlsContext,
                                         std::shared_ptr<TcpTransportConfig> config)
    : TcpConnectionCommon(ioContext, messageFactory, std::move(tlsContext))
{
    remoteEndpoint = endpoint;
    socket = std::make_unique<boost::asio::ip::tcp::socket>(*ioContext);
    this->config = std::move(config);
}

TcpConnectionCommon::TcpConnectionCommon(std::unique_ptr<boost::asio::ip::tcp::socket> acceptedSocket,
                                         const TcpMessageFactory& messageFactory)
    : TcpConnectionCommon(ContextOf(*acceptedSocket), messageFactory, nullptr)
{
    origin = TcpConnectionOrigin::Remote;
    localEndpoint = acceptedSocket->local_endpoint();
    const auto peer = acceptedSocket->remote_endpoint();
    remoteEndpoint = RemoteTcpEndpoint(EndpointText(peer), peer);
    socket = std::move(acceptedSocket);
    socket->set_option(boost::asio::ip::tcp::no_delay(true));
    state = TcpConnectionState::Connected;
}

TcpConnectionCommon::~TcpConnectionCommon() = default;

void TcpConnectionCommon::SetHandlers(TcpConnectionHandlers&& newHandlers)
{
    handlers.onConnect = std::move(newHandlers.onConnect);
    handlers.onDisconnect = std::move(newHandlers.onDisconnect);
    handlers.onMessageReceived = std::move(newHandlers.onMessageReceived);
    handlers.onMessageSent = std::move(newHandlers.onMessageSent);
}

// ---- client connect -------------------------------------------------------------------------------------

void TcpConnectionCommon::BeginConnect(std::optional<std::chrono::milliseconds> timeout)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (state != TcpConnectionState::Initialized)
        return;
    origin = TcpConnectionOrigin::Local;
    state = TcpConnectionState::Connecting;
    DoConnect(timeout ? *timeout : (config ? config->connectTimeout : TcpTransportConfig().connectTimeout));
}

void TcpConnectionCommon::DoConnect(std::chrono::milliseconds timeout)
{
    LOG_DEBUG(logger, "Connecting to ", remoteEndpoint.name, " ...");
    try
    {
        connectTimer.expires_after(std::chrono::milliseconds(TimerMilliseconds(timeout)));
        auto self = GetSharedFromThis();
        connectTimer.async_wait([self](const boost::system::error_code& error) { self->OnConnectTimeout(error); });
        AsyncConnect();
    }
    catch (const std::exception& e)
    {
        LOG_DEBUG(logger, "Failed to connect to ", remoteEndpoint.name, ": ", e.what());
        state = TcpConnectionState::Initialized;
        boost::system::error_code ignored;
        connectTimer.cancel(ignored);
    }
}

void TcpConnectionCommon::AsyncConnect()
{
    if (!socket->is_open())
    {
        boost::system::error_code ignored; // an open failure shows in the connect's completion
        socket->open(remoteEndpoint.endpoint.protocol(), ignored);
    }
    auto self = GetSharedFromThis();
    socket->async_connect(remoteEndpoint.endpoint,
                          [self](const boost::system::error_code& error) { self->OnTcpConnect(error); });
}

void TcpConnectionCommon::OnTcpConnect(const boost::system::error_code& error)
{
    LOG_TRACE(logger, "OnTcpConnect ", remoteEndpoint.name, "...");
    ExecuteGuarded(
        [&]
        {
            if (error)
            {
                LOG_DEBUG(logger, "TCP Connection failed for ", ToString(), ": ", error.message());
                Disconnect();
            }
            else if (tlsContext)
            {
                std::lock_guard<std::recursive_mutex> lock(mutex);
                if (origin == TcpConnectionOrigin::Local && state == TcpConnectionState::Connecting)
                    DoTLSClientHandshake();
            }
            else if (!SetConnected())
            {
                Disconnect();
            }
        },
        [this](const std::string&) { Disconnect(); }, ExceptionDetails::Detailed);
}

void TcpConnectionCommon::DoTLSClientHandshake()
{
    LOG_TRACE(logger, "Doing SSL handshake ", remoteEndpoint.name, "...");
    tlsStream = std::make_unique<TLSStream>(*socket, tlsContext->GetContext());
    tlsContext->ConfigureSession(tlsStream->native_handle());
    auto self = GetSharedFromThis();
    tlsStream->async_handshake(boost::asio::ssl::stream_base::client,
                               [self](const boost::system::error_code& error) { self->OnTLSClientHandshake(error); });
}

bool TcpConnectionCommon::SetConnected()
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (state != TcpConnectionState::Connecting)
            return false;
        boost::system::error_code ignored;
        connectTimer.cancel(ignored);
        socket->set_option(boost::asio::ip::tcp::no_delay(true));
        state = TcpConnectionState::Connected;
        localEndpoint = socket->local_endpoint();
        LOG_DEBUG(logger, "New connection ", ToString(), " established.");
    }
    SetMessageHandlers();
    ArmInactivityTimer();
    handlers.onConnect(this);
    return true;
}

// ---- time-outs ------------------------------------------------------------------------------------------

void TcpConnectionCommon::OnConnectTimeout(const boost::system::error_code& error)
{
    if (error)
        return;
    if (HandleConnectTimeout())
        Disconnect();
}

bool TcpConnectionCommon::HandleConnectTimeout()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    const bool connecting = state == TcpConnectionState::Connecting;
    if (connecting)
        LOG_DEBUG(logger, "Failed to connect to ", remoteEndpoint.name, ": timeout");
    return connecting;
}

void TcpConnectionCommon::ArmInactivityTimer()
{
    const auto timeout = config ? config->inactivityTimeout : TcpTransportConfig().inactivityTimeout;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    inactivityTimer.expires_after(std::chrono::milliseconds(TimerMilliseconds(timeout)));
    auto self = GetSharedFromThis();
    inactivityTimer.async_wait([self](const boost::system::error_code& error) { self->OnInactivityTimeout(error); });
}

void TcpConnectionCommon::ResetInactivityTimer()
{
    ArmInactivityTimer();
}

void TcpConnectionCommon::OnInactivityTimeout(const boost::system::error_code& error)
{
    if (error)
        return;
    Disconnect();
    LOG_TRACE(logger, "Connection ", ToString(), " disconnected due to inactivity");
}

// ---- accepted connections -------------------------------------------------------------------------------

void TcpConnectionCommon::SetAccepted(std::shared_ptr<TcpTransportConfig> newConfig, std::shared_ptr<TLSContext> tls)
{
    tlsContext = std::move(tls);
    config = std::move(newConfig);
    ArmInactivityTimer();
    if (tlsContext)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        if (origin == TcpConnectionOrigin::Remote && state == TcpConnectionState::Connected)
            DoTLSServerHandshake();
    }
    else
    {
        handlers.onConnect(this);
    }
}

void TcpConnectionCommon::DoTLSServerHandshake()
{
    tlsStream = std::make_unique<TLSStream>(*socket, tlsContext->GetContext());
    tlsContext->ConfigureSession(tlsStream->native_handle());
    auto self = GetSharedFromThis();
    tlsStream->async_handshake(boost::asio::ssl::stream_base::server,
                               [self](const boost::system::error_code& error) { self->OnTLSServerHandshake(error); });
}

// ---- reading --------------------------------------------------------------------------------------------

void TcpConnectionCommon::SetMessageHandlers()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (writeHandler)
        return;
    auto self = GetSharedFromThis();
    writeHandler = [self](const boost::system::error_code& error, std::size_t bytes)
    { self->EndSendMessageGuarded(error, bytes); };
    SetReadMessageHandlers();
}

void TcpConnectionCommon::StartReading()
{
    LOG_TRACE(logger, "StartReading ", remoteEndpoint.name, " ...");
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (state != TcpConnectionState::Connected)
        return;
    SetMessageHandlers();
    if (IsConnected())
    {
        if (!readMessage)
            readMessage = messageFactory.CreateMessage();
        DoBeginMessageRead();
    }
}

void TcpConnectionCommon::OnEntireMessageReceived(bool ok, uint64_t bytes)
{
    if (!ok)
    {
        Disconnect();
        return;
    }
    std::unique_ptr<TcpMessage> message;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        ++messagesReceived;
        bytesReceived += bytes;
        message = std::move(readMessage);
        // The next header read is under way before this frame is delivered.
        if (IsConnected())
        {
            readMessage = messageFactory.CreateMessage();
            DoBeginMessageRead();
        }
    }
    handlers.onMessageReceived(this, message);
}

void TcpConnectionCommon::HandleDecodeError()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    readMessage.reset();
}

void TcpConnectionCommon::HandleReadError(const boost::system::error_code& error,
                                          const std::optional<std::size_t>& expected,
                                          const std::optional<std::size_t>& actual)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    const auto now = state.load();
    if (now != TcpConnectionState::Initialized && now != TcpConnectionState::Disconnecting)
        LogReadError(error, expected, actual);
    readMessage.reset();
}

void TcpConnectionCommon::LogReadError(const boost::system::error_code& error,
                                       const std::optional<std::size_t>& expected,
                                       const std::optional<std::size_t>& actual)
{
    if (!logger.IsEnabled(LogLevel::Debug))
        return;
    if (error)
        logger.LogUnconditional(LogLevel::Debug, "Connection ", ToString(), " failed on receive: (", error.value(),
                                ") ", error.message());
    else
        logger.LogUnconditional(LogLevel::Debug, "Connection ", ToString(), " failed on receive: (", error.value(),
                                ") expected = ", expected.value_or(0), ", actual = ", actual.value_or(0));
}

// ---- sending --------------------------------------------------------------------------------------------

void TcpConnectionCommon::BeginSendMessage(std::unique_ptr<TcpMessage> message)
{
    const bool accepted = TrySendMessage(message);
    message.reset();
    if (!accepted)
        Disconnect();
}

bool TcpConnectionCommon::TrySendMessage(std::unique_ptr<TcpMessage>& message)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!IsConnected())
    {
        handlers.onMessageSent(this, message);
        return false;
    }
    if (sendMessage)
    {
        // The owner broke the one-frame contract: the slot's frame may be being written and must not be
        // replaced; the newcomer goes back unsent.
        handlers.onMessageSent(this, message);
        return true;
    }
    sendMessage = std::move(message);
    try
    {
        auto self = GetSharedFromThis();
        strand.dispatch([self] { self->RunSendJob(); });
        return true;
    }
    catch (const std::exception& e)
    {
        LOG_DEBUG(logger, "Connection ", ToString(), " failed on send: ", e.what());
        return false;
    }
}

void TcpConnectionCommon::RunSendJob()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (!sendMessage || !writeHandler || sending)
        return;
    sending = true;
    std::vector<boost::asio::const_buffer> buffers;
    for (const MemRange& range : sendMessage->GetBuffers())
        buffers.emplace_back(range.Data(), range.Size());
    DoAsyncWrite(std::move(buffers), strand.wrap(writeHandler));
}

void TcpConnectionCommon::EndSendMessageGuarded(const boost::system::error_code& error, std::size_t bytes)
{
    ExecuteGuarded(
        [&]
        {
            if (EndSendMessage(error, bytes))
            {
                std::unique_ptr<TcpMessage> none;
                handlers.onMessageSent(this, none);
            }
            else
            {
                LOG_DEBUG(logger, ToString(), "EndSendMessage failed");
                Disconnect();
            }
        },
        [this](const std::string& text)
        {
            LOG_DEBUG(logger, ToString(), "Error while sending ", text);
            Disconnect();
        },
        ExceptionDetails::Detailed);
}

bool TcpConnectionCommon::EndSendMessage(const boost::system::error_code& error, std::size_t bytes)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    sending = false;
    const bool connected = IsConnected();
    if (!connected)
        sendMessage.reset();
    if (error)
    {
        LOG_DEBUG(logger, "Connection ", ToString(), " failed on send: ", error.message());
        return false;
    }
    if (!connected || !sendMessage)
        return false;
    const uint64_t expected = sendMessage->HeaderLength() + sendMessage->bodyLength;
    if (bytes != expected)
    {
        LOG_DEBUG(logger, "Connection ", ToString(), " failed on send: expected = ", expected, ", actual = ", bytes);
        return false;
    }
    sendMessage.reset();
    ++messagesSent;
    bytesSent += bytes;
    LOG_TRACE(logger, ToString(), " message sent, bytes: ", bytes);
    return true;
}

// ---- teardown -------------------------------------------------------------------------------------------

void TcpConnectionCommon::Disconnect()
{
    DisconnectInternal();
}

void TcpConnectionCommon::DisconnectInternal()
{
    ExecuteGuarded(
        [&]
        {
            std::unique_ptr<TcpMessage> unsent;
            const bool acted = DoDisconnect(unsent);
            if (unsent)
                handlers.onMessageSent(this, unsent);
            if (acted)
                handlers.onDisconnect(this);
        },
        [this](const std::string& text)
        { ExecuteSafe([&] { LOG_ERROR(logger, "Disconnect failed, reason: ", text); }); },
        ExceptionDetails::Detailed);
}

bool TcpConnectionCommon::DoDisconnect(std::unique_ptr<TcpMessage>& unsent)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    const auto now = state.load();
    if (now == TcpConnectionState::Initialized || now == TcpConnectionState::Disconnecting)
        return false;
    // A frame whose write has started stays in the slot until the write completes and is not handed back.
    if (!sending)
        unsent = std::move(sendMessage);
    boost::system::error_code ignored;
    inactivityTimer.cancel(ignored);
    connectTimer.cancel(ignored);
    state = TcpConnectionState::Disconnecting;
    try
    {
        if (closeSynchronously)
            Close();
        else
            AsyncClose();
        LOG_DEBUG(logger, "Connection ", ToString(), " closed.");
    }
    catch (const std::exception& e)
    {
        LOG_DEBUG(logger, "Connection ", ToString(), " failed to close: ", e.what());
    }
    writeHandler = nullptr;
    ResetReadMessageHandlers();
    return true;
}

void TcpConnectionCommon::Close()
{
    DEBUG_POINT(DebugPointNames::TcpConnectionClose);
    std::lock_guard<std::recursive_mutex> lock(mutex);
    LOG_DEBUG(logger, "Closing socket ", ToString());
    boost::system::error_code error;
    if (!socket || !socket->is_open())
        error = boost::system::error_code(EBADF, boost::system::system_category());
    else
        socket->shutdown(boost::asio::ip::tcp::socket::shutdown_both, error);
    if (error && error != boost::system::error_code(ENOTCONN, boost::system::system_category()))
        LOG_INFO(logger, "Unexpected error when closing ", ToString(), ": code = ", error,
                 ", message = ", error.message());
    if (socket)
    {
        boost::system::error_code ignored;
        socket->close(ignored);
    }
    LOG_DEBUG(logger, "Closed socket ", ToString());
    state = TcpConnectionState::Initialized;
}

void TcpConnectionCommon::AsyncClose()
{
    auto self = GetSharedFromThis();
    strand.dispatch(
        [self]
        {
            ExecuteGuarded([&] { self->Close(); },
                           [&](const std::string& text)
                           { LOG_ERROR(self->logger, "Failed to async close connection: ", text); },
                           ExceptionDetails::Detailed);
        });
}

// ---- sockets and text -----------------------------------------------------------------------------------

bool TcpConnectionCommon::AttachSocket(std::unique_ptr<boost::asio::ip::tcp::socket> newSocket)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (state == TcpConnectionState::Connected)
        return false;
    tlsStream.reset();
    socket = std::move(newSocket);
    return true;
}

std::unique_ptr<boost::asio::ip::tcp::socket> TcpConnectionCommon::DetachSocket()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (state != TcpConnectionState::Connected)
        return nullptr;
    writeHandler = nullptr;
    ResetReadMessageHandlers();
    state = TcpConnectionState::Initialized;
    tlsStream.reset();
    // Without a socket the timers have nothing to guard; cancelled, they release their references now.
    boost::system::error_code ignored;
    inactivityTimer.cancel(ignored);
    connectTimer.cancel(ignored);
    return std::move(socket);
}

std::string TcpConnectionCommon::ToString() const
{
    const TcpConnectionInfo info = GetInfo();
    std::string text;
    if (!(info.localEndpoint.address().is_v4() && info.localEndpoint.address().to_v4().to_uint() == 0 &&
          info.localEndpoint.port() == 0))
        text = EndpointText(info.localEndpoint);
    switch (info.origin)
    {
    case TcpConnectionOrigin::None:
        text += " ? ";
        break;
    case TcpConnectionOrigin::Local:
        text += " -> ";
        break;
    case TcpConnectionOrigin::Remote:
        text += " <- ";
        break;
    }
    return text + info.remoteEndpoint.name;
}
