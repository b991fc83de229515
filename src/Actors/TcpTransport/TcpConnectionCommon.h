#pragma once
// What every connection of the TCP transport shares: client connect under a time-out, the TLS handshakes,
// the one-frame send slot, receive bookkeeping, the inactivity timer, a teardown that happens once, and
// close. The byte level (reading frames, writing buffers, finishing handshakes) is the derived class's
// (TcpConnection).
//
//   client:    Initialized --BeginConnect--> Connecting --SetConnected--> Connected
//   accepted:  (construction) Connected --SetAccepted--> [TLS server handshake] --> onConnect
//   any live state --Disconnect--> Disconnecting --Close--> Initialized (BeginConnect may start again)
//
// Teardown (DisconnectInternal, from an error, a time-out, the owner, inactivity or the destructor) acts
// once per live period: it cancels the timers, closes the socket (on the strand, or at once from the
// destructor), then reports onMessageSent with a frame that never started to be written (if one waits in
// the send slot) and onDisconnect, both without the lock. A frame whose write has started is not handed
// back: it may have reached the peer, and sending it again would run the request twice; it stays in the
// slot until its write completes and is then dropped.
//
// Threads: completions run on the transport's one I/O thread; the strand orders write starts, write
// completions and the asynchronous close. A recursive mutex guards the members; state and origin are
// atomics, so IsConnected, GetState and GetOrigin read without it. Handlers are called without the mutex,
// except the hand-back of a frame refused by BeginSendMessage. Every asynchronous handler holds a strong
// reference, so a connection must be owned by a std::shared_ptr.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/io_context_strand.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>

#include "Actors/TcpTransport/TcpConnectionBase.h"
#include "Actors/TcpTransport/TcpMessageFactory.h"
#include "Actors/TcpTransport/TcpTransportConfig.h"
#include "Common/Logger/Logger.h"

class TcpConnectionCommon : public TcpConnectionBase, public std::enable_shared_from_this<TcpConnectionCommon>
{
public:
    using TLSStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>;
    using WriteHandler = std::function<void(const boost::system::error_code&, std::size_t)>;

    void SetHandlers(TcpConnectionHandlers&& handlers) override;
    void BeginConnect(std::optional<std::chrono::milliseconds> timeout) override;
    void SetAccepted(std::shared_ptr<TcpTransportConfig> config, std::shared_ptr<TLSContext> tls) override;
    void Disconnect() override;
    bool IsConnected() const override { return state.load() == TcpConnectionState::Connected; }
    void StartReading() override;
    void BeginSendMessage(std::unique_ptr<TcpMessage> message) override;
    TcpConnectionState GetState() const override { return state.load(); }
    TcpConnectionOrigin GetOrigin() const override { return origin.load(); }
    const RemoteTcpEndpoint& GetRemoteEndpoint() const override { return remoteEndpoint; }
    std::string ToString() const override;

    // Services of the derived classes and of the HTTP tunnel.
    bool SetConnected();
    void OnTcpConnect(const boost::system::error_code& error);
    void OnEntireMessageReceived(bool ok, uint64_t bytes);
    void HandleDecodeError();
    void HandleReadError(const boost::system::error_code& error, const std::optional<std::size_t>& expected,
                         const std::optional<std::size_t>& actual);
    void ResetInactivityTimer();
    // Refused (false, the socket destroyed) while Connected; otherwise replaces the socket.
    bool AttachSocket(std::unique_ptr<boost::asio::ip::tcp::socket> newSocket);
    // While Connected: stops reads and writes, leaves the connection Initialized without a socket, and
    // returns the socket; otherwise null.
    std::unique_ptr<boost::asio::ip::tcp::socket> DetachSocket();

protected:
    TcpConnectionCommon(boost::asio::io_context* ioContext, const TcpMessageFactory& messageFactory,
                        std::shared_ptr<TLSContext> tlsContext);
    TcpConnectionCommon(boost::asio::io_context* ioContext, const RemoteTcpEndpoint& endpoint,
                        const TcpMessageFactory& messageFactory, std::shared_ptr<TLSContext> tlsContext,
                        std::shared_ptr<TcpTransportConfig> config);
    TcpConnectionCommon(std::unique_ptr<boost::asio::ip::tcp::socket> acceptedSocket,
                        const TcpMessageFactory& messageFactory);
    ~TcpConnectionCommon() override;

    virtual std::shared_ptr<TcpConnectionCommon> GetSharedFromThis() = 0;
    virtual void SetReadMessageHandlers() = 0;
    virtual void ResetReadMessageHandlers() = 0;
    virtual void OnTLSClientHandshake(const boost::system::error_code& error) = 0;
    virtual void OnTLSServerHandshake(const boost::system::error_code& error) = 0;
    virtual void DoBeginMessageRead() = 0;
    // Writes every buffer (over tlsStream when there is one, else the socket) and calls `handler`, which is
    // wrapped by the strand, once. The caller holds the mutex.
    virtual void DoAsyncWrite(std::vector<boost::asio::const_buffer>&& buffers, const WriteHandler& handler) = 0;
    virtual void AsyncConnect();
    virtual void Close();
    virtual void AsyncClose();

    void DisconnectInternal();

    boost::asio::io_context* ioContext;
    const TcpMessageFactory& messageFactory;
    std::shared_ptr<TLSContext> tlsContext;
    std::unique_ptr<boost::asio::ip::tcp::socket> socket;
    std::unique_ptr<TLSStream> tlsStream;
    mutable std::recursive_mutex mutex;
    RemoteTcpEndpoint remoteEndpoint;
    boost::asio::ip::tcp::endpoint localEndpoint{boost::asio::ip::address_v4::any(), 0};
    std::atomic<TcpConnectionOrigin> origin{TcpConnectionOrigin::None};
    std::atomic<TcpConnectionState> state{TcpConnectionState::Initialized};
    uint64_t bytesSent = 0;
    uint64_t bytesReceived = 0;
    uint64_t messagesSent = 0;
    uint64_t messagesReceived = 0;
    TcpConnectionHandlers handlers;
    WriteHandler writeHandler;
    std::shared_ptr<TcpTransportConfig> config;
    boost::asio::steady_timer connectTimer;
    boost::asio::steady_timer inactivityTimer;
    std::unique_ptr<TcpMessage> readMessage;
    std::unique_ptr<TcpMessage> sendMessage;
    boost::asio::io_context::strand strand;
    bool sending = false;
    bool closeSynchronously = false;
    Logger logger{"Tcp.Connection"};

private:
    void DoConnect(std::chrono::milliseconds timeout);
    void DoTLSClientHandshake();
    void DoTLSServerHandshake();
    void OnConnectTimeout(const boost::system::error_code& error);
    bool HandleConnectTimeout();
    void OnInactivityTimeout(const boost::system::error_code& error);
    void ArmInactivityTimer();
    void SetMessageHandlers();
    bool TrySendMessage(std::unique_ptr<TcpMessage>& message);
    void RunSendJob();
    void EndSendMessageGuarded(const boost::system::error_code& error, std::size_t bytes);
    bool EndSendMessage(const boost::system::error_code& error, std::size_t bytes);
    bool DoDisconnect(std::unique_ptr<TcpMessage>& unsent);
    void LogReadError(const boost::system::error_code& error, const std::optional<std::size_t>& expected,
                      const std::optional<std::size_t>& actual);
};
