#pragma once
// The frame of the TCP transport: every actor message crosses a connection as one frame.
//
//   offset 0   2  type id              signed, registered in the MessageTypeRegistry (10 request, 11 response)
//          2   2  total header length  unsigned, 8 + the optional-header area
//          4   4  body length          unsigned, 1 .. 0x2800000 (40 MiB, inclusive)
//          8   .. optional headers     options, then zero padding to the area's length
//          .   .. body
//   (every integer big-endian)
//
//   option 1  | 1 | 0 | L (2) | sender name (L-4 bytes) |   L >= 5
//   option 2  | 2 | 0 | L (2) | actor name (L-4 bytes)  |   L >= 5
//   option 3  | 3 | present | uncompressed length (4)  |   6 bytes; absent or 0: body not compressed
//   any other type byte (0, 4-255) ends the list; the rest of the area is ignored
//
// Frames written here carry the options in the order 1, 2, 3, each only when it has a value, padded with
// zeros to a multiple of 4 (names of 10 and 7 bytes and a compressed body: 31 option bytes, padded to 32,
// a total header length of 40).
//
// A frame belongs to one thread of control at a time and is never locked; it is handed on as a
// std::unique_ptr (converter -> host queue -> connection when sending; connection -> host -> transport
// when receiving) and owns both of its buffers. Connections read and replace the buffers directly.
//
// Reading (a connection): take an empty frame from a TcpMessageFactory; read HeaderLength() (8) bytes into
// GetFixedHeaderMutable(); DecodeFixedHeader(); size headerBuffer to optHeaderLength and bodyBuffer to
// bodyLength (new buffers of exactly those sizes unless large enough already); read both in one read;
// DecodeOptHeaders(). A rejected fixed header allocates nothing.
// Writing (a host): compress the body, EncodeHeaders(), queue; the connection writes GetBuffers() as one
// gathered write.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/Buffers/MutableBuffer.h"
#include "Common/Buffers/Range.h"

class TcpMessage
{
public:
    static constexpr size_t FIXED_HEADER_LENGTH = 8;
    // The largest body a frame may carry, compressed or not; exactly this is accepted.
    static constexpr uint64_t MAX_BODY_LENGTH = 0x2800000;
    // The largest total header length the 16-bit field holds.
    static constexpr uint64_t MAX_TOTAL_HEADER_LENGTH = 0xFFFF;

    virtual ~TcpMessage() = default;
    // A deep copy: same fixed header, lengths, names and priority, copies of both buffers.
    virtual std::unique_ptr<TcpMessage> Clone() const = 0;
    // optHeaderLength + 8.
    virtual uint64_t HeaderLength() const = 0;
    // The 8 raw fixed-header bytes, writable.
    virtual MemRange GetFixedHeaderMutable() = 0;
    // Prepares the frame for sending: the fixed header and a new optional-header buffer. Throws
    // InvalidArgumentException when the options do not fit the 16-bit total header length (the frame is
    // left unchanged then).
    virtual void EncodeHeaders() = 0;
    // Parses and validates the fixed header; false rejects the frame (counted in InvalidMessagesStats, the
    // 1st, 26th, 51st ... rejection of a kind logged). Throws nothing of its own.
    virtual bool DecodeFixedHeader() = 0;
    // Parses the first optHeaderLength bytes of headerBuffer; false rejects the frame (counted as above).
    virtual bool DecodeOptHeaders() = 0;

    // What to write, in order: the fixed header, the option area when optHeaderLength is not 0, the first
    // bodyLength bytes of bodyBuffer. The ranges point into the frame.
    std::vector<MemRange> GetBuffers() const;

    std::unique_ptr<MutableBuffer> headerBuffer;
    uint64_t optHeaderLength = 0;
    std::unique_ptr<MutableBuffer> bodyBuffer;
    uint64_t bodyLength = 0;
    uint64_t uncompressedLength = 0;
    // The actor message's send priority; never on the wire; read by the send queue.
    int8_t priority = 0;
    std::array<char, FIXED_HEADER_LENGTH> fixedHeader{};
    int16_t typeId = 0;
};

// The frame of an actor message: adds the sender (option 1) and destination (option 2) actor names, taken
// and sent as raw bytes.
class TcpActorMessage : public TcpMessage
{
public:
    std::unique_ptr<TcpMessage> Clone() const override;
    uint64_t HeaderLength() const override { return optHeaderLength + FIXED_HEADER_LENGTH; }
    MemRange GetFixedHeaderMutable() override { return MemRange(fixedHeader.data(), fixedHeader.size()); }
    void EncodeHeaders() override;
    bool DecodeFixedHeader() override;
    bool DecodeOptHeaders() override;

    // The checks of a decoded fixed header, first failure decides: no body, total header length below 8,
    // unregistered type id, body above MAX_BODY_LENGTH. Reads the total header length from optHeaderLength.
    bool Validate() const;
    // Writes type id, total header length and body length into fixedHeader (with the debug condition
    // "WrongTotalHeaderLength" set, the length's bytes are garbled on purpose).
    void EncodeFixedHeader();

    std::string senderName;
    std::string actorName;
};
