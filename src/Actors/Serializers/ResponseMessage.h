#pragma once
// The response envelope as an actor message (type id 11): it carries the protobuf envelope
// ServiceBaseProto::ResponseMsg (Proto()) and the sending actor's reference.

#include "Actors/MessagePriority.h"
#include "Actors/Sender.h"
#include "Actors/Serializers/ProtoBufMessage.h"
#include "Actors/Serializers/SerializableMessage.h"
#include "Actors/Serializers/ServiceBase.pb.h"

class ResponseMessage : public SerializableMessage<ResponseMessage, 11>, public ProtoBufMessage, public Sender
{
public:
    ResponseMessage() = default;

    MessagePriority GetPriority() const override { return m_priority; }
    void SetPriority(MessagePriority priority) { m_priority = priority; }

    ServiceBaseProto::ResponseMsg& Proto() { return m_proto; }
    const ServiceBaseProto::ResponseMsg& Proto() const { return m_proto; }
    google::protobuf::MessageLite& GetProtoMessage() override { return m_proto; }

private:
    ServiceBaseProto::ResponseMsg m_proto;
    MessagePriority m_priority = MessagePriority::Normal;
};
