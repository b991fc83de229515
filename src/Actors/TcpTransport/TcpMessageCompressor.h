#pragma once
// Compresses frame bodies on their way out and restores them on their way in, for every host of one
// transport (shared by std::shared_ptr). A compressed frame is marked only by its uncompressed-length
// option; its body is one LZ4 block.
//
//   CompressMessage    while `enabled`: the body is replaced by its compressed form only when that is
//                      strictly shorter (no size threshold); false leaves the frame as it was
//   DecompressMessage  whatever `enabled` says: a frame with uncompressedLength 0 passes unchanged; a
//                      compressed one is restored, or refused (false, frame unchanged) when the length it
//                      announces is above TcpMessage::MAX_BODY_LENGTH (before anything is allocated) or
//                      the block does not decode to exactly that length
//
// Counters only grow (atomic adds); any number of threads may compress and decompress at once (the block
// compressor keeps no state between calls).

#include <atomic>
#include <cstdint>
#include <memory>

#include "Actors/TcpTransport/RemoteTcpEndpoint.h"
#include "Common/Compressor/BufferCompressor.h"
#include "Common/Logger/Logger.h"

class TcpMessage;

class TcpMessageCompressor
{
public:
    TcpMessageCompressor(std::unique_ptr<BufferCompressor> compressor, bool enabled)
        : compressor(std::move(compressor)), enabled(enabled)
    {
    }

    bool CompressMessage(TcpMessage* message);
    bool DecompressMessage(TcpMessage* message);
    // The receiving host's step: a frame whose body cannot be restored is dropped (the pointer emptied)
    // with the error line "Unable to convert the incoming message from " + `from` on `logger`; the
    // connection it came on stays. True when the frame remains, restored.
    bool DecompressOrDrop(std::unique_ptr<TcpMessage>& message, const RemoteTcpEndpoint& from, const Logger& logger);

    std::unique_ptr<BufferCompressor> compressor;
    bool enabled;
    std::atomic<uint64_t> compressedBytesIn{0};
    std::atomic<uint64_t> compressedBytesOut{0};
    std::atomic<uint64_t> uncompressedBytesIn{0};
    std::atomic<uint64_t> uncompressedBytesOut{0};
    std::atomic<uint64_t> totalBytesIn{0};
    std::atomic<uint64_t> totalBytesOut{0};
};
