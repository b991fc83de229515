#include "Actors/TcpTransport/TcpMessage.h"

#include <cstring>

#include "Actors/Serializers/MessageTypeRegistry.h"
#include "Actors/TcpTransport/InvalidMessagesStats.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Logger/Logging.h"
#include "Common/Utils/Singleton.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"

namespace
{

const Logger& FrameLogger()
{
    return Singleton<Logging>::Instance().GetRootLogger();
}

uint16_t ReadU16(const unsigned char* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t ReadU32(const unsigned char* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

void WriteU16(char* p, uint16_t value)
{
    p[0] = static_cast<char>(value >> 8);
    p[1] = static_cast<char>(value);
}

void WriteU32(char* p, uint32_t value)
{
    p[0] = static_cast<char>(value >> 24);
    p[1] = static_cast<char>(value >> 16);
    p[2] = static_cast<char>(value >> 8);
    p[3] = static_cast<char>(value);
}

char* WriteNameOption(char* p, char type, const std::string& name)
{
    p[0] = type;
    p[1] = 0;
    WriteU16(p + 2, static_cast<uint16_t>(name.size() + 4));
    std::memcpy(p + 4, name.data(), name.size());
    return p + 4 + name.size();
}

} // namespace

void InvalidMessagesStats::Count(std::atomic<uint64_t>& counter, const char* text)
{
    const uint64_t before = counter.fetch_add(1);
    if (before % 25 == 0)
        LOG_ERROR(FrameLogger(), "Received ", counter.load(), text);
}

std::vector<MemRange> TcpMessage::GetBuffers() const
{
    std::vector<MemRange> buffers;
    buffers.reserve(3);
    buffers.emplace_back(fixedHeader.data(), fixedHeader.size());
    if (optHeaderLength != 0)
        buffers.emplace_back(headerBuffer ? headerBuffer->Data() : nullptr, optHeaderLength);
    buffers.emplace_back(bodyBuffer ? bodyBuffer->Data() : nullptr, bodyLength);
    return buffers;
}

std::unique_ptr<TcpMessage> TcpActorMessage::Clone() const
{
    auto copy = std::make_unique<TcpActorMessage>();
    copy->fixedHeader = fixedHeader;
    if (headerBuffer)
        copy->headerBuffer = std::make_unique<MutableBuffer>(headerBuffer->Data(), headerBuffer->Size());
    if (bodyBuffer)
        copy->bodyBuffer = std::make_unique<MutableBuffer>(bodyBuffer->Data(), bodyBuffer->Size());
    copy->optHeaderLength = optHeaderLength;
    copy->typeId = typeId;
    copy->bodyLength = bodyLength;
    copy->uncompressedLength = uncompressedLength;
    copy->priority = priority;
    copy->senderName = senderName;
    copy->actorName = actorName;
    return copy;
}

bool TcpActorMessage::DecodeFixedHeader()
{
    const auto* p = reinterpret_cast<const unsigned char*>(fixedHeader.data());
    typeId = static_cast<int16_t>(ReadU16(p));
    optHeaderLength = ReadU16(p + 2);
    bodyLength = ReadU32(p + 4);
    if (!Validate())
        return false;
    optHeaderLength -= FIXED_HEADER_LENGTH;
    return true;
}

bool TcpActorMessage::Validate() const
{
    auto& stats = Singleton<InvalidMessagesStats>::Instance();
    if (bodyLength == 0)
    {
        InvalidMessagesStats::Count(stats.noBody, " messages without body");
        return false;
    }
    if (optHeaderLength < FIXED_HEADER_LENGTH)
    {
        InvalidMessagesStats::Count(stats.headerTooShort, " messages with too short header");
        return false;
    }
    if (!Singleton<MessageTypeRegistry>::Instance().IsRegistered(typeId))
    {
        InvalidMessagesStats::Count(stats.invalidMessageType, " messages with invalid type");
        return false;
    }
    if (bodyLength > MAX_BODY_LENGTH)
    {
        InvalidMessagesStats::Count(stats.bodyTooLong, " too long messages");
        return false;
    }
    LOG_TRACE(FrameLogger(), "Received TCP message with length: ", bodyLength);
    return true;
}

bool TcpActorMessage::DecodeOptHeaders()
{
    if (optHeaderLength == 0)
        return true;
    auto& stats = Singleton<InvalidMessagesStats>::Instance();
    const auto invalidLength = [&stats]
    {
        InvalidMessagesStats::Count(stats.invalidHeaderLength, " messages with invalid length");
        return false;
    };
    const auto invalidHeader = [&stats]
    {
        InvalidMessagesStats::Count(stats.invalidOptHeader, " messages with invalid header");
        return false;
    };
    if (!headerBuffer || headerBuffer->Size() < optHeaderLength)
        return invalidLength();
    const auto* area = reinterpret_cast<const unsigned char*>(headerBuffer->Data());
    uint64_t position = 0;
    while (position < optHeaderLength)
    {
        const uint64_t left = optHeaderLength - position;
        const unsigned char* option = area + position;
        const unsigned char type = option[0];
        if (type == 3)
        {
            if (left < 6)
                return invalidLength();
            if (option[1] == 0)
                uncompressedLength = 0;
            else if (option[1] == 1)
                uncompressedLength = ReadU32(option + 2);
            else
                return invalidHeader();
            position += 6;
        }
        else if (type == 1 || type == 2)
        {
            if (left < 4)
                return invalidLength();
            const uint16_t length = ReadU16(option + 2);
            if (length < 5 || length > optHeaderLength)
                return invalidHeader();
            if (length > left)
                return invalidLength();
            std::string& name = type == 1 ? senderName : actorName;
            name.assign(reinterpret_cast<const char*>(option + 4), length - 4);
            position += length;
        }
        else
        {
            return true;
        }
    }
    return true;
}

void TcpActorMessage::EncodeHeaders()
{
    uint64_t optionBytes = 0;
    if (!senderName.empty())
        optionBytes += senderName.size() + 4;
    if (!actorName.empty())
        optionBytes += actorName.size() + 4;
    if (uncompressedLength != 0)
        optionBytes += 6;
    const uint64_t padded = (optionBytes + 3) / 4 * 4;
    // A name option's own 16-bit length and the 16-bit total header length must both hold; a truncated
    // length would corrupt the stream for every later frame of the connection.
    if (padded + FIXED_HEADER_LENGTH > MAX_TOTAL_HEADER_LENGTH)
        VELOR_THROW(InvalidArgumentException("The optional headers of a message exceed 65535 bytes."),
                    senderName.size(), actorName.size());
    optHeaderLength = padded;
    EncodeFixedHeader();
    if (optHeaderLength == 0)
        return;
    auto buffer = std::make_unique<MutableBuffer>(optHeaderLength);
    char* p = buffer->MutableData();
    char* const end = p + optHeaderLength;
    if (!senderName.empty())
        p = WriteNameOption(p, 1, senderName);
    if (!actorName.empty())
        p = WriteNameOption(p, 2, actorName);
    if (uncompressedLength != 0)
    {
        p[0] = 3;
        p[1] = 1;
        WriteU32(p + 2, static_cast<uint32_t>(uncompressedLength));
        p += 6;
    }
    std::memset(p, 0, static_cast<size_t>(end - p));
    headerBuffer = std::move(buffer);
}

void TcpActorMessage::EncodeFixedHeader()
{
    WriteU16(fixedHeader.data(), static_cast<uint16_t>(typeId));
    WriteU16(fixedHeader.data() + 2, static_cast<uint16_t>(optHeaderLength + FIXED_HEADER_LENGTH));
    WriteU32(fixedHeader.data() + 4, static_cast<uint32_t>(bodyLength));
    if (DEBUG_CONDITION(DebugConditionNames::WrongTotalHeaderLength))
    {
        // Fault injection: the two length bytes taken as a little-endian word, decremented (40 goes out as
        // FF 27), so the peer meets a corrupt header length.
        auto* p = reinterpret_cast<unsigned char*>(fixedHeader.data() + 2);
        const uint16_t word = static_cast<uint16_t>(p[0] | (p[1] << 8));
        const uint16_t garbled = static_cast<uint16_t>(word - 1);
        p[0] = static_cast<unsigned char>(garbled);
        p[1] = static_cast<unsigned char>(garbled >> 8);
    }
}
