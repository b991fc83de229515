#include "Actors/TcpTransport/TcpMessageCompressor.h"

#include "Actors/TcpTransport/TcpMessage.h"
#include "Common/Buffers/MutableBuffer.h"

bool TcpMessageCompressor::CompressMessage(TcpMessage* message)
{
    if (!enabled || message == nullptr || !message->bodyBuffer)
        return false;
    const uint64_t n = message->bodyLength;
    totalBytesOut += n;
    if (n == 0)
        return false;
    auto output = std::make_unique<MutableBuffer>(n);
    // Only a strictly shorter form pays: Compress reports 0 when the block does not fit in n bytes.
    const MemRange compressed = compressor->Compress(*message->bodyBuffer, *output, n);
    if (compressed.Size() == 0 || compressed.Size() >= n)
        return false;
    compressedBytesOut += compressed.Size();
    uncompressedBytesOut += n;
    message->bodyBuffer = std::move(output);
    message->bodyLength = compressed.Size();
    message->uncompressedLength = n;
    return true;
}

bool TcpMessageCompressor::DecompressMessage(TcpMessage* message)
{
    if (message == nullptr)
        return false;
    const uint64_t c = message->bodyLength;
    const uint64_t u = message->uncompressedLength;
    if (u == 0)
    {
        totalBytesIn += c;
        return true;
    }
    // The announced length comes from the peer: the body limit holds for it as for the wire, and is
    // checked before the output is allocated.
    if (u > TcpMessage::MAX_BODY_LENGTH || !message->bodyBuffer || message->bodyBuffer->Size() < c)
        return false;
    auto output = std::make_unique<MutableBuffer>(u);
    const MemRange restored = compressor->Decompress(*message->bodyBuffer, *output, c);
    if (restored.Size() != u)
        return false;
    totalBytesIn += u;
    compressedBytesIn += c;
    uncompressedBytesIn += u;
    message->bodyBuffer = std::move(output);
    message->bodyLength = u;
    message->uncompressedLength = 0;
    return true;
}

bool TcpMessageCompressor::DecompressOrDrop(std::unique_ptr<TcpMessage>& message, const RemoteTcpEndpoint& from,
                                            const Logger& logger)
{
    if (message && DecompressMessage(message.get()))
        return true;
    LOG_ERROR(logger, "Unable to convert the incoming message from ", from);
    message.reset();
    return false;
}
