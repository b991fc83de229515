#pragma once
// The framed connection of the TCP transport, for both directions: reads each incoming frame in two reads
// (the 8-byte fixed header, then the option area and the body in one scatter read straight into the
// frame's own buffers), writes each outgoing frame as one gathered write, finishes the TLS handshakes and
// reports a TcpConnectionInfo snapshot. Every byte operation goes over the TLS stream when there is one,
// else over the plain socket.
//
//   header read -> DecodeFixedHeader (a rejected header disconnects, allocating nothing)
//               -> size the buffers (exact lengths; the body limit is enforced before this)
//   body read   -> DecodeOptHeaders (malformed options disconnect) -> handed up, next read under way
//
// The connection keeps strong references to itself in its read handlers while it reads; a teardown or
// DetachSocket breaks the cycle. Built by the factories (TcpConnectionFactories.h) with std::make_shared.

#include <memory>
#include <string>

#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>

#include "Actors/TcpTransport/TcpConnectionCommon.h"

class TcpConnection : public TcpConnectionCommon
{
public:
    // Outgoing: not opened, Initialized; logs "New connection <text> accepted." at debug.
    TcpConnection(boost::asio::io_context* ioContext, const RemoteTcpEndpoint& endpoint,
                  const TcpMessageFactory& messageFactory, std::shared_ptr<TLSContext> tlsContext = nullptr,
                  std::shared_ptr<TcpTransportConfig> config = std::make_shared<TcpTransportConfig>());
    // Accepted: Connected, origin Remote, no-delay on; TLS and configuration follow with SetAccepted.
    TcpConnection(std::unique_ptr<boost::asio::ip::tcp::socket> acceptedSocket,
                  const TcpMessageFactory& messageFactory);
    ~TcpConnection() override;

    TcpConnectionInfo GetInfo() const override;

    // Reads into `buffer` until it holds `delimiter` (the HTTP tunnel's reply head), with at most
    // `maxSize` bytes in the buffer.
    template <class Handler>
    void AsyncReadUntil(boost::asio::streambuf& buffer, const std::string& delimiter, Handler&& handler)
    {
        if (tlsStream)
            boost::asio::async_read_until(*tlsStream, buffer, delimiter, std::forward<Handler>(handler));
        else
            boost::asio::async_read_until(*socket, buffer, delimiter, std::forward<Handler>(handler));
    }

    // The plain socket, for the tunnel's own reads and writes on its proxy connection.
    boost::asio::ip::tcp::socket& GetSocket() { return *socket; }
    std::recursive_mutex& GetMutex() { return mutex; }

protected:
    std::shared_ptr<TcpConnectionCommon> GetSharedFromThis() override { return shared_from_this(); }
    void SetReadMessageHandlers() override;
    void ResetReadMessageHandlers() override;
    void OnTLSClientHandshake(const boost::system::error_code& error) override;
    void OnTLSServerHandshake(const boost::system::error_code& error) override;
    void DoBeginMessageRead() override;
    void DoAsyncWrite(std::vector<boost::asio::const_buffer>&& buffers, const WriteHandler& handler) override;

private:
    void BeginMessageHeaderRead();
    void EndMessageHeaderReadGuarded(const boost::system::error_code& error, std::size_t bytes) noexcept;
    bool EndMessageHeaderRead(const boost::system::error_code& error, std::size_t bytes);
    void BeginOptHeaderAndBodyRead();
    void EndOptHeaderAndBodyReadGuarded(const boost::system::error_code& error, std::size_t bytes) noexcept;
    bool EndOptHeaderAndBodyRead(const boost::system::error_code& error, std::size_t bytes);

    WriteHandler headerReadHandler;
    WriteHandler bodyReadHandler;
};
