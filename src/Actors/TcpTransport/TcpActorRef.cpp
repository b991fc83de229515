#include "Actors/TcpTransport/TcpActorRef.h"

#include "Actors/ExecuteGuarded.h"
#include "Actors/Sender.h"
#include "Actors/TcpTransport/RecycleHostAddressMessage.h"
#include "Actors/TcpTransport/TcpHost.h"
#include "Actors/TcpTransport/TcpTransport.h"

TcpActorRef::TcpActorRef(const Poco::URI& uri, TcpTransport* transport)
    : RemoteActorRef(uri), m_host(transport->ResolveHost(uri)), m_transport(transport)
{
}

TcpActorRef::TcpActorRef(const Poco::URI& uri, std::shared_ptr<TcpHost> host, TcpTransport* transport)
    : RemoteActorRef(uri), m_host(std::move(host)), m_transport(transport)
{
}

void TcpActorRef::Tell(std::unique_ptr<Message> message, ActorHostBase*)
{
    if (!message || !m_host || !m_host->HasConnections())
        return;
    if (LocalDispatch(*message))
        return;
    ExecuteGuarded(
        [&]
        {
            std::string senderName;
            if (auto* sender = dynamic_cast<SenderBase*>(message.get()))
                if (auto reference = sender->GetSender())
                    senderName = reference->GetName();
            m_transport->Send(std::move(message), m_host, senderName, GetAddress().getPath());
        },
        [](const std::string& text) { LOG_DEBUG(ActorsDetail::RootLogger(), text); }, ExceptionDetails::Detailed);
}

bool TcpActorRef::LocalDispatch(Message& message)
{
    if (message.ToString() != RecycleHostAddressMessage::TEXT)
        return false;
    auto* recycle = dynamic_cast<RecycleHostAddressMessage*>(&message);
    if (!recycle)
        return false;
    SetAddress(Poco::URI(recycle->GetUri()));
    return RecycleHostAddress();
}

bool TcpActorRef::RecycleHostAddress()
{
    if (m_host)
    {
        const std::string name = m_host->GetInfo().hostname;
        m_transport->DeregisterHost(name);
        m_host->DeregisterAllEndpoints();
        m_host->Stop();
    }
    m_host = m_transport->ResolveHost(GetAddress());
    return true;
}
