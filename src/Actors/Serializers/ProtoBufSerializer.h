#pragma once
// The serializer of messages that are also protobuf-lite messages (the request and response envelopes).
//
//   Serialize: not a protobuf message (or null) -> null and the error "Not a proto buf message.";
//              otherwise exactly the encoded bytes (an empty encoding gives an empty buffer)
//   Deserialize: unknown type id -> null and "No message with type id: <id> found"; bytes that do not
//              parse still give the message with what was parsed (logged at debug level)
//
// Stateless besides its logger; Serialize and Deserialize may run on any thread at the same time.

#include "Actors/Serializers/MessageSerializer.h"
#include "Common/Logger/Logger.h"

class ProtoBufSerializer : public MessageSerializer, private Logger
{
public:
    ProtoBufSerializer();

    std::unique_ptr<MutableBuffer> Serialize(Serializable* message) override;
    std::unique_ptr<Message> Deserialize(int16_t typeId, const char* data, size_t size) override;
};
