#pragma once
// The reference of an actor reached over the TCP transport ("actor.tcp://host[:port]/Name").
//
// Tell turns the message into a frame addressed by the sender's name and the URI's path (leading slash
// included) and queues it on the remote host; it never throws and drops (without a log line) what cannot
// go: every message while the host holds no endpoint entry, messages that do not convert. A host with
// endpoints but no live connection queues the frame and reconnects.
//
// RecycleHostAddressMessage is handled by the reference itself: it takes the new URI, deregisters and
// stops its old host and resolves the new one.
//
// A reference keeps its host alive. Its URI and host change only through the recycle message, without a
// lock: a reference belongs to the actor that looked it up.

#include <memory>
#include <string>

#include "Actors/RemoteActorRef.h"

class TcpHost;
class TcpTransport;

class TcpActorRef : public RemoteActorRef
{
public:
    // Resolves the host through the transport (created when needed).
    TcpActorRef(const Poco::URI& uri, TcpTransport* transport);
    // With a host the caller already holds.
    TcpActorRef(const Poco::URI& uri, std::shared_ptr<TcpHost> host, TcpTransport* transport);

    void Tell(std::unique_ptr<Message> message, ActorHostBase* sender = nullptr) override;

    // True when the message was meant for the reference itself (the recycle message) and has been handled.
    bool LocalDispatch(Message& message);
    bool RecycleHostAddress();

    const std::shared_ptr<TcpHost>& GetHost() const { return m_host; }

private:
    std::shared_ptr<TcpHost> m_host;
    TcpTransport* m_transport;
};
