// libFuzzer target of the frame decoder: arbitrary bytes go through the reading contract of a connection
// (fixed header, buffer sizing, options) and then through decompression. Whatever the bytes, nothing
// reads or writes out of bounds, no buffer is sized beyond the body limit, and a refused frame stays as
// it was.
//
// Envelope deserialization (RequestMsg, ResponseMsg) joins here through VELOR_FUZZ_ENVELOPES once the
// envelope messages are built into this target: see DeserializeEnvelopes below.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Actors/Serializers/MessageTypeRegistry.h"
#include "Actors/TcpTransport/TcpMessageCompressor.h"
#include "Actors/TcpTransport/TcpMessageFactory.h"
#include "Common/Compressor/Lz4Compressor.h"
#include "Common/Utils/Singleton.h"

namespace
{

// The two envelope ids the hub protocol carries; registered with a builder of no message, which the frame
// check only asks about.
const bool registered = []
{
    Singleton<MessageTypeRegistry>::Instance().RegisterBuilder(10, [] { return std::unique_ptr<Message>(); });
    Singleton<MessageTypeRegistry>::Instance().RegisterBuilder(11, [] { return std::unique_ptr<Message>(); });
    return true;
}();

void DeserializeEnvelopes(const TcpMessage& frame)
{
#ifdef VELOR_FUZZ_ENVELOPES
    VELOR_FUZZ_ENVELOPES(frame);
#else
    (void)frame;
#endif
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < TcpMessage::FIXED_HEADER_LENGTH)
        return 0;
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
