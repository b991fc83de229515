#pragma once
// Turns serialisable messages into bytes and back. The type id is not part of the bytes; the transport
// sends it separately.

#include <cstddef>
#include <cstdint>
#include <memory>

class Message;
class MutableBuffer;
class Serializable;

class MessageSerializer
{
public:
    virtual ~MessageSerializer() = default;
    // Null when the message cannot be serialised.
    virtual std::unique_ptr<MutableBuffer> Serialize(Serializable* message) = 0;
    // Null when no message can be built for the type id or the bytes do not make a whole message.
    virtual std::unique_ptr<Message> Deserialize(int16_t typeId, const char* data, size_t size) = 0;
};
