// The frame codec: encoding goldens, the rejection rules at their boundaries with the throttled log, and a
// random encode/decode round trip through the reading contract a connection follows.

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Actors/Serializers/RequestMessage.h"
#include "Actors/Serializers/ResponseMessage.h"
#include "Actors/TcpTransport/InvalidMessagesStats.h"
#include "Actors/TcpTransport/TcpMessageFactory.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Utils/Singleton.h"
#include "DevSupport/DebugPointNames.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SetDebugCondition.h"
#include "TestSupport/TestSeed.h"

namespace
{

using Bytes = std::vector<unsigned char>;

// Forces the envelope types (10, 11) into the registry of this binary.
const bool registered = []
{
    RequestMessage request;
    ResponseMessage response;
    return Singleton<MessageTypeRegistry>::Instance().IsRegistered(RequestMessage::TYPE_ID);
}();

Bytes Concat(const std::vector<MemRange>& ranges)
{
    Bytes out;
    for (const auto& r : ranges)
        out.insert(out.end(), reinterpret_cast<const unsigned char*>(r.Data()),
                   reinterpret_cast<const unsigned char*>(r.Data()) + r.Size());
    return out;
}

std::unique_ptr<MutableBuffer> BufferOf(const std::string& text)
{
    return std::make_unique<MutableBuffer>(text.data(), text.size());
}

Bytes FixedHeader(int16_t type, uint16_t total, uint32_t body)
{
    return {static_cast<unsigned char>(static_cast<uint16_t>(type) >> 8),
            static_cast<unsigned char>(type),
            static_cast<unsigned char>(total >> 8),
            static_cast<unsigned char>(total),
            static_cast<unsigned char>(body >> 24),
            static_cast<unsigned char>(body >> 16),
            static_cast<unsigned char>(body >> 8),
            static_cast<unsigned char>(body)};
}

// Reads `wire` the way a connection does; returns the frame and whether each step accepted it.
struct Decoded
{
    std::unique_ptr<TcpMessage> frame;
    bool fixedOk = false;
    bool optionsOk = false;
};

Decoded Decode(const Bytes& wire)
{
    Decoded d;
    d.frame = TcpActorMessageFactory().CreateMessage();
    TcpMessage& m = *d.frame;
    EXPECT_EQ(m.HeaderLength(), 8u);
    std::memcpy(m.GetFixedHeaderMutable().Data(), wire.data(), 8);
    d.fixedOk = m.DecodeFixedHeader();
    if (!d.fixedOk)
        return d;
    m.headerBuffer = std::make_unique<MutableBuffer>(m.optHeaderLength);
    m.bodyBuffer = std::make_unique<MutableBuffer>(m.bodyLength);
    const size_t available = wire.size() - 8;
    const size_t optBytes = std::min<size_t>(m.optHeaderLength, available);
    if (optBytes)
        std::memcpy(m.headerBuffer->MutableData(), wire.data() + 8, optBytes);
    const size_t bodyBytes = std::min<size_t>(m.bodyLength, available - optBytes);
    if (bodyBytes)
        std::memcpy(m.bodyBuffer->MutableData(), wire.data() + 8 + optBytes, bodyBytes);
    d.optionsOk = m.DecodeOptHeaders();
    return d;
}

TcpActorMessage& Actor(const Decoded& d)
{
    return static_cast<TcpActorMessage&>(*d.frame);
}

TEST(TcpMessageTest, EncodesTheFortyByteHeaderGolden)
{
    TcpActorMessage m;
    m.typeId = 10;
    m.senderName = "0123456789";
    m.actorName = "abcdefg";
    m.uncompressedLength = 0x01020304;
    m.bodyBuffer = BufferOf("hello");
    m.bodyLength = 5;
    m.EncodeHeaders();

    EXPECT_EQ(m.optHeaderLength, 32u);
    EXPECT_EQ(m.HeaderLength(), 40u);
    Bytes expected = FixedHeader(10, 40, 5);
    const Bytes options = {1, 0,  0,   14,  '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 2, 0,
                           0, 11, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 3,   1,   1,   2,   3,   4, 0};
    expected.insert(expected.end(), options.begin(), options.end());
    for (char c : std::string("hello"))
        expected.push_back(static_cast<unsigned char>(c));
    const auto buffers = m.GetBuffers();
    EXPECT_EQ(buffers.size(), 3u);
    EXPECT_EQ(Concat(buffers), expected);

    TcpActorMessage plain;
    plain.typeId = 11;
    plain.bodyBuffer = BufferOf("x");
    plain.bodyLength = 1;
    plain.EncodeHeaders();
    EXPECT_EQ(plain.HeaderLength(), 8u);
    EXPECT_EQ(plain.GetBuffers().size(), 2u);
    EXPECT_EQ(Concat(plain.GetBuffers()), (Bytes{0, 11, 0, 8, 0, 0, 0, 1, 'x'}));
}

TEST(TcpMessageTest, WrongTotalHeaderLengthConditionGarblesTheLengthBytes)
{
    const auto encode = [](const std::string& sender)
    {
        TcpActorMessage m;
        m.typeId = 10;
        m.senderName = sender;
        m.actorName = "abcdefg";
        m.uncompressedLength = 9;
        m.bodyBuffer = BufferOf("b");
        m.bodyLength = 1;
        m.EncodeHeaders();
        return Concat(m.GetBuffers());
    };
    const Bytes clean = encode("0123456789");
    EXPECT_EQ(clean[2], 0x00);
    EXPECT_EQ(clean[3], 0x28);
    {
        SetDebugCondition wrong(DebugConditionNames::WrongTotalHeaderLength);
        const Bytes garbled = encode("0123456789");
        EXPECT_EQ(garbled[2], 0xFF);
        EXPECT_EQ(garbled[3], 0x27);
        // Only the length bytes change.
        Bytes restored = garbled;
        restored[2] = clean[2];
        restored[3] = clean[3];
        EXPECT_EQ(restored, clean);
        // A header of 256 bytes or more goes out as the length minus 256.
        const Bytes longer = encode(std::string(250, 's'));
        // 254 + 11 + 6 option bytes, padded to 272: a total of 280.
        EXPECT_EQ((longer[2] << 8) | longer[3], 280 - 256);
    }
}

TEST(TcpMessageTest, RefusesOptionsBeyondTheSixteenBitHeaderLength)
{
    TcpActorMessage m;
    m.typeId = 10;
    m.actorName = std::string(65520, 'a'); // 65524 option bytes, 65532 with the fixed header
    m.bodyBuffer = BufferOf("b");
    m.bodyLength = 1;
    EXPECT_NO_THROW(m.EncodeHeaders());
    EXPECT_EQ(m.HeaderLength(), 65532u);

    TcpActorMessage tooLong;
    tooLong.typeId = 10;
    tooLong.senderName = std::string(40000, 's');
    tooLong.actorName = std::string(30000, 'a');
    tooLong.bodyBuffer = BufferOf("b");
    tooLong.bodyLength = 1;
    EXPECT_THROW(tooLong.EncodeHeaders(), InvalidArgumentException);
    EXPECT_EQ(tooLong.optHeaderLength, 0u);
    EXPECT_FALSE(tooLong.headerBuffer);
}

enum class Counter
{
    None,
    InvalidMessageType,
    HeaderTooShort,
    InvalidOptHeader,
    InvalidHeaderLength,
    NoBody,
    BodyTooLong,
};

uint64_t Read(Counter c)
{
    auto& s = Singleton<InvalidMessagesStats>::Instance();
    switch (c)
    {
    case Counter::InvalidMessageType:
        return s.invalidMessageType;
    case Counter::HeaderTooShort:
        return s.headerTooShort;
    case Counter::InvalidOptHeader:
        return s.invalidOptHeader;
    case Counter::InvalidHeaderLength:
        return s.invalidHeaderLength;
    case Counter::NoBody:
        return s.noBody;
    case Counter::BodyTooLong:
        return s.bodyTooLong;
    case Counter::None:
        break;
    }
    return 0;
}

struct RejectionCase
{
    const char* name;
    Bytes wire;
    bool fixedOk;
    bool optionsOk;
    Counter counter;
};

Bytes Frame(int16_t type, uint16_t total, uint32_t body, const Bytes& options, size_t bodyBytes = 1)
{
    Bytes wire = FixedHeader(type, total, body);
    wire.insert(wire.end(), options.begin(), options.end());
    wire.insert(wire.end(), bodyBytes, 'b');
    return wire;
}

TEST(TcpMessageTest, RejectsFramesAtEveryBoundaryAndCountsOnce)
{
    const std::vector<RejectionCase> cases = {
        {"header 8, body 1", Frame(10, 8, 1, {}), true, true, Counter::None},
        {"header 7", Frame(10, 7, 1, {}), false, false, Counter::HeaderTooShort},
        {"body 0 beats a short header", Frame(10, 7, 0, {}, 0), false, false, Counter::NoBody},
        {"body 0x2800000", Frame(10, 8, 0x2800000, {}, 0), true, true, Counter::None},
        {"body 0x2800001", Frame(10, 8, 0x2800001, {}, 0), false, false, Counter::BodyTooLong},
        {"unregistered type", Frame(4242, 8, 1, {}), false, false, Counter::InvalidMessageType},
        {"option 1 with L = 4", Frame(11, 16, 1, {1, 0, 0, 4, 'x', 0, 0, 0}), true, false, Counter::InvalidOptHeader},
        {"option 1 with L past the area", Frame(11, 16, 1, {1, 0, 0, 9, 'x', 'y', 'z', 'w'}), true, false,
         Counter::InvalidOptHeader},
        {"option 1 running past the end", Frame(11, 16, 1, {3, 0, 0, 0, 0, 0, 1, 0}), true, false,
         Counter::InvalidHeaderLength},
        {"option 3 with flag 2", Frame(11, 16, 1, {3, 2, 0, 0, 0, 1, 0, 0}), true, false, Counter::InvalidOptHeader},
        {"zero padding ends the list", Frame(11, 12, 1, {0, 0, 0, 0}), true, true, Counter::None},
        {"option 3 with 4 bytes left", Frame(11, 12, 1, {3, 1, 0, 0}), true, false, Counter::InvalidHeaderLength},
        {"type 4 ends the list", Frame(11, 16, 1, {4, 9, 9, 9, 1, 0, 0, 4}), true, true, Counter::None},
        {"name option whose L runs past the end", Frame(11, 20, 1, {3, 1, 0, 0, 0, 5, 1, 0, 0, 8, 'x', 'y'}), true,
         false, Counter::InvalidHeaderLength},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const uint64_t before = Read(c.counter);
        std::vector<uint64_t> all;
        for (auto k : {Counter::InvalidMessageType, Counter::HeaderTooShort, Counter::InvalidOptHeader,
                       Counter::InvalidHeaderLength, Counter::NoBody, Counter::BodyTooLong})
            all.push_back(Read(k));
        const Decoded d = Decode(c.wire);
        EXPECT_EQ(d.fixedOk, c.fixedOk);
        EXPECT_EQ(d.optionsOk, c.optionsOk);
        uint64_t grown = 0;
        size_t i = 0;
        for (auto k : {Counter::InvalidMessageType, Counter::HeaderTooShort, Counter::InvalidOptHeader,
                       Counter::InvalidHeaderLength, Counter::NoBody, Counter::BodyTooLong})
            grown += Read(k) - all[i++];
        if (c.counter == Counter::None)
        {
            EXPECT_EQ(grown, 0u);
        }
        else
        {
            EXPECT_EQ(Read(c.counter), before + 1);
            EXPECT_EQ(grown, 1u);
        }
    }
}

TEST(TcpMessageTest, DecodesOptionsAsTheLaterValueWinsAndFlagZeroClears)
{
    const Bytes options = {1, 0, 0, 6, 'a', 'b', 1, 0, 0, 5, 'c', 2, 0, 0, 5, 'd',
                           3, 1, 0, 0, 0,   7,   3, 0, 9, 9, 9,   9, 0, 0, 0, 0};
    const Decoded d = Decode(Frame(10, 8 + 32, 3, options, 3));
    ASSERT_TRUE(d.fixedOk);
    ASSERT_TRUE(d.optionsOk);
    EXPECT_EQ(Actor(d).senderName, "c");
    EXPECT_EQ(Actor(d).actorName, "d");
    EXPECT_EQ(d.frame->uncompressedLength, 0u);
    EXPECT_EQ(d.frame->optHeaderLength, 32u);
    EXPECT_EQ(d.frame->bodyLength, 3u);
}

TEST(TcpMessageTest, LogsTheFirstAndTwentySixthRejectionOfAKind)
{
    LogCapture log("", LogLevel::Error);
    const Bytes noBody = Frame(10, 8, 0, {}, 0);
    // Bring the counter to a multiple of 25, so the next rejection is a logged one.
    while (Read(Counter::NoBody) % 25 != 0)
        Decode(noBody);
    log.Clear();
    const uint64_t start = Read(Counter::NoBody);
    for (int i = 0; i < 26; ++i)
        Decode(noBody);
    EXPECT_EQ(log.Count(" messages without body"), 2u) << log.All();
    EXPECT_EQ(log.Count("Received " + std::to_string(start + 1) + " messages without body"), 1u) << log.All();
    EXPECT_EQ(log.Count("Received " + std::to_string(start + 26) + " messages without body"), 1u) << log.All();
}

TEST(TcpMessageTest, RandomFramesRoundTripThroughTheReadingContract)
{
    const uint64_t seed = TestSeed();
    std::cout << "seed " << seed << " (VELOR_SEED repeats it)" << std::endl;
    std::mt19937_64 random(seed);
    const auto text = [&random](size_t max)
    {
        std::string s(std::uniform_int_distribution<size_t>(0, max)(random), '\0');
        for (char& c : s)
            c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
        return s;
    };
    for (int round = 0; round < 500; ++round)
    {
        TcpActorMessage out;
        out.typeId = round % 2 ? 10 : 11;
        out.senderName = text(round % 7 == 0 ? 600 : 20);
        out.actorName = text(40);
        out.uncompressedLength = random() % 3 == 0 ? 0 : random() % 0xFFFFFFFFu + 1;
        const std::string body = text(300) + "!";
        out.bodyBuffer = BufferOf(body);
        out.bodyLength = body.size();
        out.priority = static_cast<int8_t>(random());
        out.EncodeHeaders();
        ASSERT_EQ(out.HeaderLength() % 4, 0u);

        const Decoded d = Decode(Concat(out.GetBuffers()));
        ASSERT_TRUE(d.fixedOk && d.optionsOk) << "seed " << seed << " round " << round;
        EXPECT_EQ(d.frame->typeId, out.typeId);
        EXPECT_EQ(Actor(d).senderName, out.senderName);
        EXPECT_EQ(Actor(d).actorName, out.actorName);
        EXPECT_EQ(d.frame->uncompressedLength, out.uncompressedLength);
        EXPECT_EQ(d.frame->optHeaderLength, out.optHeaderLength);
        EXPECT_EQ(std::string(d.frame->bodyBuffer->Data(), d.frame->bodyLength), body);

        const auto clone = out.Clone();
        EXPECT_EQ(Concat(clone->GetBuffers()), Concat(out.GetBuffers()));
        EXPECT_EQ(clone->priority, out.priority);
    }
}

} // namespace
