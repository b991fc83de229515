#pragma once
// The request envelope as an actor message (type id 10): it carries the protobuf envelope
// ServiceBaseProto::RequestMsg (Proto(); the generated class is final, so it is held, not inherited) and
// the sending actor's reference. The payload of a service rides in the envelope as an extension.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "Actors/MessagePriority.h"
#include "Actors/Sender.h"
#include "Actors/Serializers/ProtoBufMessage.h"
#include "Actors/Serializers/SerializableMessage.h"
#include "Actors/Serializers/ServiceBase.pb.h"

// The caller's session as the session-information service of a hub resolves its token. This program
// only carries the record from that service to the service that accepted the request; an empty record
// (no token) has an empty principal.
struct SessionInfo
{
    std::string principalId;
    std::string volmarkId;
    bool administrator = false;
    std::array<uint8_t, 16> sessionId{};
    std::optional<std::string> userName;
    std::optional<std::string> nodeName;
    uint64_t createdMs = 0;
    uint64_t expiresMs = 0;
    uint32_t nodeIndex = 0;

    bool IsEmpty() const { return principalId.empty(); }
};

// What a service learns about a request when it accepts it; nothing of it goes on the wire.
struct RequestContext
{
    // 1 when the message is created, 2 once a service has accepted the request.
    uint8_t stage = 1;
    // Empty when the request carried no token.
    SessionInfo sessionInfo;
    bool authSupported = false;
    std::chrono::milliseconds timeout{0};
    uint64_t requestId = 0;
    std::chrono::steady_clock::time_point time = std::chrono::steady_clock::now();
};

class RequestMessage : public SerializableMessage<RequestMessage, 10>, public ProtoBufMessage, public Sender
{
public:
    RequestMessage();

    // Takes the priority from field 2 when present; InvalidArgumentException ("Invalid argument", the
    // value as argument) when it does not fit a signed byte, leaving the priority unchanged.
    void ParsePriority();
    MessagePriority GetPriority() const override { return m_priority; }
    // Does not touch field 2: a sender that wants the priority on the wire sets both.
    void SetPriority(MessagePriority priority) { m_priority = priority; }

    ServiceBaseProto::RequestMsg& Proto() { return m_proto; }
    const ServiceBaseProto::RequestMsg& Proto() const { return m_proto; }
    google::protobuf::MessageLite& GetProtoMessage() override { return m_proto; }

    RequestContext context;

    // Makes sure the registrations of the envelope messages are linked in.
    static void EnsureRegistered();

private:
    ServiceBaseProto::RequestMsg m_proto;
    MessagePriority m_priority = MessagePriority::Normal;
};
