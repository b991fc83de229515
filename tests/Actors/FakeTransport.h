#pragma once
// A stand-in for the TCP transport: references of its scheme serialise every serialisable message with
// the shared ProtoBufSerializer, as the real message converter does, and hand the bytes with the type id
// to a receiver function (a loop back to local actors in the tests). Other messages are dropped, as they
// cannot cross processes.

#include <Poco/URI.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Actors/RemoteActorRef.h"
#include "Actors/Serializers/ProtoBufSerializer.h"
#include "Actors/Serializers/Serializable.h"
#include "Actors/Transport.h"
#include "Common/Buffers/MutableBuffer.h"

class FakeTransport : public Transport, public std::enable_shared_from_this<FakeTransport>
{
public:
    // Receives what a reference sends: the address, the sender's name, the type id and the bytes.
    using Receiver = std::function<void(const Poco::URI& address, const std::string& senderName, int16_t typeId,
                                        const std::string& bytes)>;

    FakeTransport(std::string scheme, std::shared_ptr<ProtoBufSerializer> serializer, Receiver receiver)
        : m_scheme(std::move(scheme)), m_serializer(std::move(serializer)), m_receiver(std::move(receiver))
    {
    }

    void Start() override { ++starts; }
    void Stop() override { ++stops; }
    std::string Scheme() const override { return m_scheme; }
    std::vector<std::string> GetLocalEndpoints() const override { return {}; }
    std::shared_ptr<ActorRefBase> CreateActorRef(const Poco::URI& address) override
    {
        return std::make_shared<Ref>(address, shared_from_this());
    }

    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<int> dropped{0};

private:
    class Ref : public RemoteActorRef
    {
    public:
        Ref(const Poco::URI& address, std::shared_ptr<FakeTransport> transport)
            : RemoteActorRef(address), m_transport(std::move(transport))
        {
        }
        void Tell(std::unique_ptr<Message> message, ActorHostBase*) override
        {
            auto* serializable = dynamic_cast<Serializable*>(message.get());
            std::unique_ptr<MutableBuffer> bytes =
                serializable ? m_transport->m_serializer->Serialize(serializable) : nullptr;
            if (!bytes)
            {
                ++m_transport->dropped;
                return;
            }
            std::string senderName;
            if (auto* sender = dynamic_cast<SenderBase*>(message.get()))
                if (auto reference = sender->GetSender())
                    senderName = reference->GetName();
            m_transport->m_receiver(GetAddress(), senderName, serializable->GetTypeId(),
                                    std::string(bytes->Data(), bytes->Size()));
        }

    private:
        std::shared_ptr<FakeTransport> m_transport;
    };

    std::string m_scheme;
    std::shared_ptr<ProtoBufSerializer> m_serializer;
    Receiver m_receiver;
};
