// libFuzzer target of the frame decoder: arbitrary bytes go through the reading contract of a connection
// (fixed header, buffer sizing, options), then through decompression, then the body through the
// deserialization of the two envelopes (RequestMsg, ResponseMsg) as the transport's converter runs it.
// Whatever the bytes, nothing reads or writes out of bounds, no buffer is sized beyond the body limit, a
// refused frame stays as it was, and an envelope that deserializes can be serialized again (a message the
// library accepted and then could not send would fail inside the protobuf runtime).

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Actors/Serializers/MessageTypeRegistry.h"
#include "Actors/Serializers/ProtoBufSerializer.h"
#include "Actors/Serializers/Serializable.h"
#include "Actors/TcpTransport/TcpMessageCompressor.h"
#include "Actors/TcpTransport/TcpMessageFactory.h"
#include "Common/Compressor/Lz4Compressor.h"
#include "Common/Utils/Singleton.h"

// This binary has no actor runtime: the envelopes it builds are never delivered, only deserialized and
// serialized again, so the one runtime entry their vtables name ends the run if it is ever reached.
void Message::Dispatch(ActorHostBase*, std::unique_ptr<Message>)
{
    __builtin_trap();
}

namespace
{

// Registers the two envelopes (type ids 10 and 11) the frame check asks about.
ProtoBufSerializer& Serializer()
{
    static ProtoBufSerializer serializer;
    return serializer;
}

void DeserializeEnvelopes(const TcpMessage& frame)
{
    const char* body = frame.bodyBuffer ? reinterpret_cast<const char*>(frame.bodyBuffer->Data()) : "";
    std::unique_ptr<Message> message = Serializer().Deserialize(frame.typeId, body, frame.bodyLength);
    if (!message)
        return;
    auto* serializable = dynamic_cast<Serializable*>(message.get());
    if (!serializable || !Serializer().Serialize(serializable))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < TcpMessage::FIXED_HEADER_LENGTH)
        return 0;
    Serializer();
    TcpActorMessageFactory factory;
    auto frame = factory.CreateMessage();
    std::memcpy(frame->GetFixedHeaderMutable().Data(), data, TcpMessage::FIXED_HEADER_LENGTH);
    if (!frame->DecodeFixedHeader())
        return 0;
    if (frame->bodyLength > TcpMessage::MAX_BODY_LENGTH || frame->optHeaderLength > 65527)
        __builtin_trap();
    // Large bodies only cost time here: their sizing was checked above, the rest is the same code.
    if (frame->bodyLength > (1u << 16))
        return 0;
    // Buffers exactly as a connection sizes them; the input fills what it can, zeros the rest.
    size_t offset = TcpMessage::FIXED_HEADER_LENGTH;
    if (frame->optHeaderLength != 0)
    {
        frame->headerBuffer = std::make_unique<MutableBuffer>(frame->optHeaderLength);
        std::memset(frame->headerBuffer->MutableData(), 0, frame->optHeaderLength);
        const size_t options = std::min<size_t>(frame->optHeaderLength, size - offset);
        if (options != 0)
            std::memcpy(frame->headerBuffer->MutableData(), data + offset, options);
        offset += options;
    }
    frame->bodyBuffer = std::make_unique<MutableBuffer>(frame->bodyLength);
    std::memset(frame->bodyBuffer->MutableData(), 0, frame->bodyLength);
    const size_t body = std::min<size_t>(frame->bodyLength, size - offset);
    if (body != 0)
        std::memcpy(frame->bodyBuffer->MutableData(), data + offset, body);
    if (!frame->DecodeOptHeaders())
        return 0;

    static TcpMessageCompressor compressor(std::make_unique<Lz4Compressor>(1), false);
    const uint64_t announced = frame->uncompressedLength;
    const uint64_t before = frame->bodyLength;
    if (compressor.DecompressMessage(frame.get()))
    {
        if (announced != 0 && frame->bodyLength != announced)
            __builtin_trap();
        DeserializeEnvelopes(*frame);
    }
    else if (frame->bodyLength != before || frame->uncompressedLength != announced)
    {
        __builtin_trap();
    }
    return 0;
}
