#pragma once
// The serializer of messages that are also protobuf-lite messages (the request and response envelopes).
//
//   Serialize: not a protobuf message (or null) -> null and the error "Not a proto buf message.";
//              a message lacking a required field -> null and an error line naming its type;
//              otherwise exactly the encoded bytes (an empty encoding gives an empty buffer)
//   Deserialize: unknown type id -> null and "No message with type id: <id> found"; bytes that do not
//              parse, or lack a required field, -> null and "Received a message, that cannot be parsed."
//              at debug level. So every message either side holds can be serialised again.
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
