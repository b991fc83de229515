#include <gtest/gtest.h>

#include "ActorTestUtils.h"
#include "Actors/Serializers/RequestMessage.h"
#include "Actors/Serializers/ResponseMessage.h"
#include "FakeTransport.h"
#include "TestSupport/LogCapture.h"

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
    ResponseMessage empty;
    auto bytes = serializer.Serialize(&empty);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes->Size(), 0u);

    RequestMessage request;
    request.Proto().set_requestid(1);
    request.Proto().set_priority(5);
    request.Proto().set_versionmajor(2);
    request.Proto().set_versionminor(3);
    auto encoded = serializer.Serialize(&request);
    ASSERT_NE(encoded, nullptr);
    EXPECT_EQ(std::string(encoded->Data(), encoded->Size()), std::string("\x08\x01\x10\x0a\x18\x02\x20\x03", 8));

    auto parsed = serializer.Deserialize(10, encoded->Data(), encoded->Size());
    auto* back = dynamic_cast<RequestMessage*>(parsed.get());
    ASSERT_NE(back, nullptr);
    back->ParsePriority();
    EXPECT_EQ(back->GetPriority(), MessagePriority::High);
    EXPECT_TRUE(back->Proto().IsInitialized());

    LogCapture own("ProtoBufSerializer");
    auto garbage = serializer.Deserialize(11, "\xff\xff\xff", 3);
    EXPECT_NE(dynamic_cast<ResponseMessage*>(garbage.get()), nullptr);
    EXPECT_EQ(own.Count("Received a message, that cannot be parsed.", LogLevel::Debug), 1u);

    RequestMessage wide;
    wide.Proto().set_priority(127);
    wide.ParsePriority();
    EXPECT_EQ(static_cast<int>(wide.GetPriority()), 127);
    wide.Proto().set_priority(128);
    EXPECT_THROW(wide.ParsePriority(), InvalidArgumentException);
    EXPECT_EQ(static_cast<int>(wide.GetPriority()), 127);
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
