#include "Actors/TcpTransport/TcpActorTransport.h"

#include <Poco/URI.h>

#include "Actors/ActorHostBase.h"
#include "Actors/ActorSystem.h"
#include "Actors/ExecuteGuarded.h"
#include "Actors/LocalActorRef.h"
#include "Actors/Sender.h"
#include "Actors/Serializers/MessageSerializer.h"
#include "Actors/Serializers/RequestMessage.h"
#include "Actors/Serializers/ResponseMessage.h"
#include "Actors/TcpTransport/TcpHost.h"
#include "Actors/TcpTransport/TcpMessage.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"
#include "DevSupport/EventTracer.h"

TcpActorTransport::TcpActorTransport(ActorSystem* actorSystem, std::unique_ptr<MessageConverter> converter,
                                     std::unique_ptr<SecureContextFactory> secureContextFactory,
                                     std::unique_ptr<TcpMessageFactory> messageFactory, std::string proxy,
                                     uint16_t port, std::string scheme, std::shared_ptr<TcpTransportConfig> config,
                                     ProxyResolverFactory proxyResolverFactory,
                                     ServerConnectionBuilder serverConnectionBuilder,
                                     ClientConnectionBuilder clientConnectionBuilder, std::string name,
                                     std::optional<boost::asio::ip::tcp::endpoint> listenEndpoint)
    : TcpTransport(actorSystem, std::move(messageFactory), std::move(secureContextFactory), std::move(proxy), port,
                   std::move(scheme), std::move(config), std::move(proxyResolverFactory),
                   std::move(serverConnectionBuilder), std::move(clientConnectionBuilder), std::move(name),
                   std::move(listenEndpoint)),
      m_converter(std::move(converter)), m_tracer(GetEventTracer("transport"))
{
    m_tracer->SetMaxSize(TRACER_MAX_EVENTS);
}

TcpActorTransport::~TcpActorTransport()
{
    Stop();
    m_converter.reset();
}

void TcpActorTransport::Send(std::unique_ptr<Message> message, const std::shared_ptr<TcpHost>& host,
                             const std::string& senderName, const std::string& actorName) const
{
    if (m_tracer->IsActive())
        if (auto* response = dynamic_cast<ResponseMessage*>(message.get()))
            m_tracer->Trace(static_cast<uint64_t>(response->Proto().requestid()),
                            std::string("TcpActorTransport Send ResponseMessage"));
    DEBUG_POINT(DebugPointNames::TcpActorTransportSend);
    std::unique_ptr<TcpMessage> frame = m_converter->ConvertToTcpMessage(message.get(), senderName, actorName);
    if (frame)
        host->BeginSendMessage(std::move(frame));
}

std::shared_ptr<ActorRefBase> TcpActorTransport::FindLocalActor(const std::string& name) const
{
    // A name with a scheme would make the actor system build a remote reference and contact its host: a
    // peer must not be able to make this process connect anywhere.
    if (name.find("://") != std::string::npos)
        return nullptr;
    try
    {
        if (!Poco::URI(name).getScheme().empty())
            return nullptr;
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
    auto reference = GetActorSystem()->GetActorFor(name);
    if (!std::dynamic_pointer_cast<LocalActorRef>(reference))
        return nullptr;
    return reference;
}

void TcpActorTransport::OnMessageReceivedHandler(const RemoteTcpEndpoint& endpoint,
                                                 std::unique_ptr<TcpMessage>& message)
{
    const ::Logger& logger = GetTransportLogger();
    ExecuteGuardedAndRethrow(
        [&]
        {
            auto* frame = dynamic_cast<TcpActorMessage*>(message.get());
            if (!frame)
            {
                LOG_ERROR(logger, "Expected TCP Message!");
                return;
            }
            std::string actorName = frame->actorName;
            auto actor = FindLocalActor(actorName);
            if (!actor)
            {
                if (actorName.find(' ') != std::string::npos)
                {
                    LOG_WARNING(logger, "Received actor name that contains a whitespace: ", actorName);
                    actorName = TrimSpacesFromActorName(actorName);
                    actor = FindLocalActor(actorName);
                }
                if (!actor)
                {
                    LOG_DEBUG(logger, "No actor with name ", actorName, " found");
                    message.reset();
                    return;
                }
            }
            const char* body = frame->bodyBuffer ? frame->bodyBuffer->Data() : nullptr;
            std::unique_ptr<Message> received =
                m_converter->GetSerializer()->Deserialize(frame->typeId, body, static_cast<size_t>(frame->bodyLength));
            if (!received)
            {
                LOG_ERROR(logger, "Unable to convert the incoming message from ", endpoint);
                message.reset();
                return;
            }
            if (!frame->senderName.empty())
                if (auto* sender = dynamic_cast<Sender*>(received.get()))
                    if (auto reference = FindRemoteActorRef(endpoint, frame->senderName))
                        sender->SetSender(std::move(reference));
            if (m_tracer->IsActive())
                if (auto* request = dynamic_cast<RequestMessage*>(received.get()))
                    m_tracer->Trace(static_cast<uint64_t>(request->Proto().requestid()),
                                    std::string("TcpActorTransport Deliver RequestMessage"), actor->GetName());
            auto local = std::static_pointer_cast<LocalActorRef>(actor);
            // Schedule only queues the message and wakes the actor's dispatcher.
            local->GetHost()->Schedule(std::move(received), nullptr);
            message.reset();
        },
        true);
}
