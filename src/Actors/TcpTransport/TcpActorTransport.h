#pragma once
// The TCP transport of actor messages: the concrete TcpTransport.
//
// Sending (the telling actor's thread): message → MessageConverter (frame with sender name, actor name,
// type id, priority, body) → TcpHost::BeginSendMessage.
// Receiving (the I/O thread): frame → the local actor named by the frame (a name with a URI scheme is never
// resolved; a name with spaces is retried without them) → deserialised → sender reference set → put into
// the actor's mailbox with Schedule, so no actor code runs on the I/O thread. The sender reference is set
// only when a host is already registered under the frame's endpoint: a peer's sender name never makes the
// transport create a host or open a connection. Frames that find no actor or do not deserialise are
// dropped with a log line; the connection stays.
//
// Making one (the test hub listens, the daemon does not):
//
//   auto transport = std::make_shared<TcpActorTransport>(
//       &system, std::make_unique<MessageConverter>(std::make_shared<ProtoBufSerializer>()),
//       std::make_unique<TLSContextFactory>(tlsParams), std::make_unique<TcpActorMessageFactory>(),
//       /*proxy*/ "", /*port*/ 8910, "actor.tcp", std::make_shared<TcpTransportConfig>(),
//       proxyResolverFactory, CreateTcpConnection, CreateClientTcpConnection, "Tcp",
//       boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));  // or std::nullopt
//   transport->SetCompressor(compressor);      // before registering
//   system.RegisterTransport(transport);       // starts it
//   transport->GetLocalEndpoints();            // {"127.0.0.1:40123"} when listening

#include <memory>
#include <optional>
#include <string>

#include "Actors/TcpTransport/MessageConverter.h"
#include "Actors/TcpTransport/TcpTransport.h"

class EventTracer;

class TcpActorTransport : public TcpTransport
{
public:
    static constexpr size_t TRACER_MAX_EVENTS = 500000;

    TcpActorTransport(ActorSystem* actorSystem, std::unique_ptr<MessageConverter> converter,
                      std::unique_ptr<SecureContextFactory> secureContextFactory,
                      std::unique_ptr<TcpMessageFactory> messageFactory, std::string proxy, uint16_t port,
                      std::string scheme, std::shared_ptr<TcpTransportConfig> config,
                      ProxyResolverFactory proxyResolverFactory, ServerConnectionBuilder serverConnectionBuilder,
                      ClientConnectionBuilder clientConnectionBuilder, std::string name,
                      std::optional<boost::asio::ip::tcp::endpoint> listenEndpoint = std::nullopt);
    ~TcpActorTransport() override;

    void Send(std::unique_ptr<Message> message, const std::shared_ptr<TcpHost>& host, const std::string& senderName,
              const std::string& actorName) const override;
    void OnMessageReceivedHandler(const RemoteTcpEndpoint& endpoint, std::unique_ptr<TcpMessage>& message) override;
    void OnHostConnectedHandler(TcpHost*) override {}
    void OnHostDisconnectedHandler(TcpHost*) override {}

private:
    std::shared_ptr<ActorRefBase> FindLocalActor(const std::string& name) const;

    std::unique_ptr<MessageConverter> m_converter;
    EventTracer* m_tracer;
};
