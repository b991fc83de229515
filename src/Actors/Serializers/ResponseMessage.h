#pragma once
// The response envelope as an actor message (type id 11): at once the protobuf envelope
// ServiceBaseProto::ResponseMsg and the holder of the sending actor's reference.

#include "Actors/MessagePriority.h"
#include "Actors/Sender.h"
#include "Actors/Serializers/SerializableMessage.h"
#include "Actors/Serializers/ServiceBase.pb.h"

class ResponseMessage : public SerializableMessage<ResponseMessage, 11>,
                        public ServiceBaseProto::ResponseMsg,
                        public Sender
{
public:
    ResponseMessage() = default;

    MessagePriority GetPriority() const override { return m_priority; }
    void SetPriority(MessagePriority priority) { m_priority = priority; }

private:
    MessagePriority m_priority = MessagePriority::Normal;
};
