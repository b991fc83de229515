#include <gtest/gtest.h>

#include "ActorTestUtils.h"
#include "Actors/Serializers/RequestMessage.h"
#include "Actors/Serializers/ResponseMessage.h"
#include "FakeTransport.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestSeed.h"

namespace
{
class NotProto : public Serializable
{
public:
    int16_t GetTypeId() const override { return 77; }
};

struct Received
{
    std::string address;
    std::string sender;
    std::unique_ptr<Message> message;
};
} // namespace

TEST(SerializersTest, RegistryBuildsTheEnvelopes)
{
    ProtoBufSerializer serializer;
    auto& registry = Singleton<MessageTypeRegistry>::Instance();
    EXPECT_NE(dynamic_cast<RequestMessage*>(registry.BuildFromTypeId(10).get()), nullptr);
    EXPECT_NE(dynamic_cast<ResponseMessage*>(registry.BuildFromTypeId(11).get()), nullptr);

    LogCapture root("");
    LogCapture own("ProtoBufSerializer");
    EXPECT_EQ(serializer.Deserialize(42, "", 0), nullptr);
    EXPECT_EQ(root.Count("TypeID 42 is not registered.", LogLevel::Error), 1u);
    EXPECT_EQ(own.Count("No message with type id: 42 found", LogLevel::Error), 1u);

    NotProto plain;
    EXPECT_EQ(serializer.Serialize(&plain), nullptr);
    EXPECT_EQ(serializer.Serialize(nullptr), nullptr);
    EXPECT_EQ(own.Count("Not a proto buf message.", LogLevel::Error), 2u);

    // A second registration replaces the first.
    registry.RegisterBuilder(300, [] { return std::make_unique<RequestMessage>(); });
    registry.RegisterType<ResponseMessage>(300);
    EXPECT_NE(dynamic_cast<ResponseMessage*>(registry.BuildFromTypeId(300).get()), nullptr);
}

TEST(SerializersTest, EncodingAndParsing)
{
    ProtoBufSerializer serializer;
    RequestMessage request;
    request.Proto().set_requestid(1);
    request.Proto().set_priority(5);
    request.Proto().set_versionmajor(2);
    request.Proto().set_versionminor(3);
    auto encoded = serializer.Serialize(&request);
    ASSERT_NE(encoded, nullptr);
    EXPECT_EQ(std::string(encoded->Data(), encoded->Size()), std::string("\x08\x01\x10\x0a\x18\x02\x20\x03", 8));

    // A received request is queued at the priority its field 2 carries.
    auto parsed = serializer.Deserialize(10, encoded->Data(), encoded->Size());
    auto* back = dynamic_cast<RequestMessage*>(parsed.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetPriority(), MessagePriority::High);
    EXPECT_TRUE(back->Proto().IsInitialized());

    // One whose field 2 does not fit a signed byte is still delivered, at the normal priority.
    RequestMessage tooHigh;
    tooHigh.Proto().set_requestid(2);
    tooHigh.Proto().set_priority(300);
    tooHigh.Proto().set_versionmajor(2);
    tooHigh.Proto().set_versionminor(3);
    auto tooHighBytes = serializer.Serialize(&tooHigh);
    ASSERT_NE(tooHighBytes, nullptr);
    auto tooHighBack = serializer.Deserialize(10, tooHighBytes->Data(), tooHighBytes->Size());
    ASSERT_NE(dynamic_cast<RequestMessage*>(tooHighBack.get()), nullptr);
    EXPECT_EQ(tooHighBack->GetPriority(), MessagePriority::Normal);

    RequestMessage wide;
    wide.Proto().set_priority(127);
    wide.ParsePriority();
    EXPECT_EQ(static_cast<int>(wide.GetPriority()), 127);
    wide.Proto().set_priority(128);
    EXPECT_THROW(wide.ParsePriority(), InvalidArgumentException);
    EXPECT_EQ(static_cast<int>(wide.GetPriority()), 127);
}

// A body that does not make a whole message gives none: every envelope the library holds can be sent on.
TEST(SerializersTest, BodiesThatDoNotParseWholeGiveNoMessage)
{
    struct Case
    {
        const char* what;
        int16_t typeId;
        std::string bytes;
        bool parses;
    };
    const std::vector<Case> cases = {
        {"a whole request", 10, std::string("\x08\x01\x18\x02\x20\x03", 6), true},
        {"a whole response", 11, std::string("\x08\x01\x12\x02\x08\x00\x20\x01\x28\x00", 10), true},
        {"malformed bytes", 11, "\xff\xff\xff", false},
        {"an empty body", 10, "", false},
        {"a request without its versions", 10, std::string("\x08\x01", 2), false},
        {"a request cut inside a field", 10, std::string("\x08\x01\x18\x02\x20", 5), false},
        {"a response whose error lacks its code", 11, std::string("\x08\x01\x12\x00\x20\x01\x28\x00", 8), false},
    };
    ProtoBufSerializer serializer;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        LogCapture own("ProtoBufSerializer");
        auto message = serializer.Deserialize(c.typeId, c.bytes.data(), c.bytes.size());
        if (!c.parses)
        {
            EXPECT_EQ(message, nullptr);
            EXPECT_EQ(own.Count("Received a message, that cannot be parsed.", LogLevel::Debug), 1u);
            continue;
        }
        ASSERT_NE(message, nullptr);
        auto again = serializer.Serialize(dynamic_cast<Serializable*>(message.get()));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(std::string(again->Data(), again->Size()), c.bytes);
    }
}

// Mutated encodings of a whole request and response: whatever Deserialize accepts serialises again,
// cleanly; whatever it refuses gives no message.
TEST(SerializersTest, WhatParsesSerialisesAgain)
{
    const uint64_t seed = TestSeed();
    SCOPED_TRACE("VELOR_SEED=" + std::to_string(seed));
    std::mt19937_64 random(seed);
    const std::vector<std::pair<int16_t, std::string>> seeds = {
        {10, std::string("\x08\x01\x10\x0a\x18\x02\x20\x03\x32\x02\x61\x62", 12)},
        {11, std::string("\x08\x01\x12\x06\x08\x04\x12\x02\x6e\x6f\x20\x01\x28\x00", 14)},
    };
    ProtoBufSerializer serializer;
    size_t accepted = 0;
    size_t refused = 0;
    for (int round = 0; round < 4000; ++round)
    {
        const auto& [typeId, original] = seeds[random() % seeds.size()];
        std::string bytes = original;
        switch (random() % 3)
        {
        case 0:
            bytes[random() % bytes.size()] = static_cast<char>(random());
            break;
        case 1:
            bytes.resize(random() % bytes.size());
            break;
        default:
            bytes.erase(random() % bytes.size(), 1 + random() % 3);
            break;
        }
        auto message = serializer.Deserialize(typeId, bytes.data(), bytes.size());
        if (!message)
        {
            ++refused;
            continue;
        }
        ++accepted;
        std::unique_ptr<MutableBuffer> again;
        ASSERT_NO_THROW(again = serializer.Serialize(dynamic_cast<Serializable*>(message.get()))) << "round " << round;
        ASSERT_NE(again, nullptr) << "round " << round;
    }
    EXPECT_GT(accepted, 0u);
    EXPECT_GT(refused, 0u);
}

// A message the library builds without its required fields is refused with an error, never handed to the
// protobuf runtime, whose check of the same fault logs and throws.
TEST(SerializersTest, AMessageLackingRequiredFieldsIsNotSerialised)
{
    ProtoBufSerializer serializer;
    LogCapture own("ProtoBufSerializer");
    ResponseMessage empty;
    EXPECT_EQ(serializer.Serialize(&empty), nullptr);
    RequestMessage partial;
    partial.Proto().set_requestid(1);
    partial.Proto().set_versionmajor(2);
    EXPECT_EQ(serializer.Serialize(&partial), nullptr);
    ResponseMessage noCode;
    noCode.Proto().set_requestid(1);
    noCode.Proto().mutable_error();
    noCode.Proto().set_versionmajor(1);
    noCode.Proto().set_versionminor(0);
    EXPECT_EQ(serializer.Serialize(&noCode), nullptr);
    EXPECT_EQ(own.Count("A ServiceBaseProto.ResponseMsg lacks required fields and is not sent.", LogLevel::Error), 2u);
    EXPECT_EQ(own.Count("A ServiceBaseProto.RequestMsg lacks required fields and is not sent.", LogLevel::Error), 1u);
    noCode.Proto().mutable_error()->set_code(ServiceBaseProto::ResponseError::SUCCESS);
    EXPECT_NE(serializer.Serialize(&noCode), nullptr);
}

TEST(SerializersTest, MessagesCrossTheTransport)
{
    auto serializer = std::make_shared<ProtoBufSerializer>();
    std::mutex mutex;
    std::vector<Received> received;
    std::shared_ptr<FakeTransport> transport;
    {
        ActorSystem system;
        EXPECT_EQ(system.GetActorFor("actor.tcp://abc/abc/Store"), nullptr);
        transport = std::make_shared<FakeTransport>(
            "actor.tcp", serializer,
            [&](const Poco::URI& address, const std::string& sender, int16_t typeId, const std::string& bytes)
            {
                std::lock_guard<std::mutex> lock(mutex);
                received.push_back(
                    Received{address.toString(), sender, serializer->Deserialize(typeId, bytes.data(), bytes.size())});
            });
        system.RegisterTransport(transport);
        EXPECT_EQ(transport->starts.load(), 1);
        auto first = system.GetActorFor("actor.tcp://abc/abc/Store");
        auto second = system.GetActorFor("actor.tcp://abc/abc/Store");
        ASSERT_NE(first, nullptr);
        EXPECT_NE(first, second) << "a new reference on every call";
        EXPECT_EQ(first->GetName(), "actor.tcp://abc/abc/Store");

        auto proxy = system.CreateActorOf("StoreProxy", [] { return new ScriptActor(); });
        auto request = std::make_unique<RequestMessage>();
        request->Proto().set_requestid(9);
        request->Proto().set_versionmajor(1);
        request->Proto().set_versionminor(0);
        request->SetSender(proxy);
        first->Tell(std::move(request));
        first->Tell(std::make_unique<Message>());
        EXPECT_EQ(transport->dropped.load(), 1);
    }
    EXPECT_EQ(transport->stops.load(), 1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].address, "actor.tcp://abc/abc/Store");
    EXPECT_EQ(received[0].sender, "StoreProxy");
    auto* request = dynamic_cast<RequestMessage*>(received[0].message.get());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->Proto().requestid(), 9u);
}
