#include "Actors/Serializers/RequestMessage.h"

#include "Actors/Serializers/ResponseMessage.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"

RequestMessage::RequestMessage()
{
    ParsePriority();
}

void RequestMessage::ParsePriority()
{
    if (!m_proto.has_priority())
        return;
    const int32_t value = m_proto.priority();
    if (value < -128 || value > 127)
        VELOR_THROW(InvalidArgumentException("Invalid argument"), value);
    m_priority = static_cast<MessagePriority>(static_cast<int8_t>(value));
}

void RequestMessage::EnsureRegistered()
{
    // Naming both static registrations keeps them (and this unit) in every binary that serialises.
    (void)&SerializableMessage<RequestMessage, 10>::staticConstructor;
    (void)&SerializableMessage<ResponseMessage, 11>::staticConstructor;
}
