// The envelope's wire form as peers see it: field order, zig-zag priorities, required fields, unknown
// codes and unknown fields, and the request priority taken from field 2.

#include <gtest/gtest.h>

#include "Actors/Serializers/ProtoBufSerializer.h"
#include "Actors/Serializers/RequestMessage.h"
#include "Actors/Serializers/ResponseMessage.h"
#include "Common/Exception/CommonExceptions.h"
#include "TestPayload.pb.h"

namespace
{
std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes)
    {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

ServiceBaseProto::RequestMsg Minimal()
{
    ServiceBaseProto::RequestMsg msg;
    msg.set_requestid(1);
    msg.set_versionmajor(3);
    msg.set_versionminor(7);
    return msg;
}
} // namespace

TEST(EnvelopeTest, RequestFieldsGoOutInNumberOrderThenExtensionsThenUnknownFields)
{
    struct Case
    {
        std::string name;
        std::function<void(ServiceBaseProto::RequestMsg&)> fill;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"required fields only", [](ServiceBaseProto::RequestMsg&) {}, "08 01 18 03 20 07"},
        {"priority 5 zig-zags to 10", [](ServiceBaseProto::RequestMsg& m) { m.set_priority(5); },
         "08 01 10 0a 18 03 20 07"},
        {"priority -5 zig-zags to 9", [](ServiceBaseProto::RequestMsg& m) { m.set_priority(-5); },
         "08 01 10 09 18 03 20 07"},
        {"an empty token is still field 6", [](ServiceBaseProto::RequestMsg& m) { m.set_sessiontoken(""); },
         "08 01 18 03 20 07 32 00"},
        {"patch, time-out and an extension",
         [](ServiceBaseProto::RequestMsg& m)
         {
             m.set_timeoutms(30000);
             m.set_versionpatch(8432);
             m.MutableExtension(HubTest::TestRequestMsg::testRequest)->set_payload("ab");
         },
         "08 01 18 03 20 07 28 f0 41 38 b0 ea 01 b2 09 04 0a 02 61 62"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ServiceBaseProto::RequestMsg msg = Minimal();
        c.fill(msg);
        EXPECT_EQ(Hex(msg.SerializeAsString()), c.bytes);
        EXPECT_TRUE(msg.IsInitialized());
    }

    // A field 99 the envelope does not declare is kept and written back after the extensions.
    ServiceBaseProto::RequestMsg parsed;
    ASSERT_TRUE(
        parsed.ParseFromString(std::string("\x08\x01\x98\x06\x2a\x18\x03\x20\x07\xb2\x09\x04\x0a\x02\x61\x62", 16)));
    EXPECT_TRUE(parsed.HasExtension(HubTest::TestRequestMsg::testRequest));
    EXPECT_EQ(Hex(parsed.SerializeAsString()), "08 01 18 03 20 07 b2 09 04 0a 02 61 62 98 06 2a");
}

TEST(EnvelopeTest, RequiredFieldsAndUnknownCodes)
{
    ServiceBaseProto::RequestMsg withoutMinor;
    withoutMinor.set_requestid(1);
    withoutMinor.set_versionmajor(3);
    EXPECT_FALSE(withoutMinor.IsInitialized());

    // Code 9 is not in the list: it is kept as an unknown field and the error counts as having no code.
    ServiceBaseProto::ResponseError error;
    ASSERT_TRUE(error.ParsePartialFromString(std::string("\x08\x09", 2)));
    EXPECT_FALSE(error.has_code());
    EXPECT_FALSE(error.IsInitialized());
    EXPECT_EQ(Hex(error.unknown_fields()), "08 09");
    // A missing code is read as UNKNOWN_ERROR (0), never as success.
    EXPECT_EQ(error.code(), ServiceBaseProto::ResponseError_ErrorCode_UNKNOWN_ERROR);

    ServiceBaseProto::ResponseMsg response;
    response.set_requestid(1);
    response.mutable_error()->set_code(ServiceBaseProto::ResponseError_ErrorCode_SUCCESS);
    response.set_versionmajor(3);
    EXPECT_FALSE(response.IsInitialized()) << "field 5 is required";
    response.set_versionminor(7);
    EXPECT_TRUE(response.IsInitialized());
    // Field 3 is only parsed, never set by this program.
    EXPECT_FALSE(response.has_priority());
}

TEST(EnvelopeTest, ParsePriorityTakesASignedByteOrRefuses)
{
    RequestMessage request;
    EXPECT_EQ(request.GetPriority(), MessagePriority::Normal);
    EXPECT_EQ(request.context.stage, 1);
    EXPECT_TRUE(request.context.sessionInfo.IsEmpty());
    request.Proto().set_priority(127);
    request.ParsePriority();
    EXPECT_EQ(static_cast<int>(request.GetPriority()), 127);
    request.Proto().set_priority(128);
    EXPECT_THROW(request.ParsePriority(), InvalidArgumentException);
    EXPECT_EQ(static_cast<int>(request.GetPriority()), 127);
    request.Proto().set_priority(-128);
    request.ParsePriority();
    EXPECT_EQ(static_cast<int>(request.GetPriority()), -128);
    EXPECT_EQ(request.GetTypeId(), 10);
    EXPECT_EQ(ResponseMessage().GetTypeId(), 11);
}

TEST(EnvelopeTest, GarbledBodiesGiveNoMessage)
{
    ProtoBufSerializer serializer;
    ServiceBaseProto::ResponseMsg whole;
    whole.set_requestid(7);
    whole.mutable_error()->set_code(ServiceBaseProto::ResponseError_ErrorCode_SUCCESS);
    whole.set_versionmajor(3);
    whole.set_versionminor(7);
    whole.MutableExtension(HubTest::TestResponseMsg::testResponse)->set_payload("payload");
    const std::string bytes = whole.SerializeAsString();
    struct Case
    {
        std::string name;
        int16_t typeId;
        std::string body;
        bool delivered;
    };
    const std::vector<Case> cases = {
        {"whole response", 11, bytes, true},
        // Cut inside the payload extension: code 1000 is already parsed, the payload is not.
        {"truncated payload", 11, bytes.substr(0, bytes.size() - 3), false},
        {"no code", 11, std::string("\x08\x07\x12\x00\x20\x03\x28\x07", 8), false},
        {"unknown code 42", 11, std::string("\x08\x07\x12\x02\x08\x2a\x20\x03\x28\x07", 10), false},
        {"request without minor", 10, std::string("\x08\x01\x18\x03", 4), false},
        {"garbage", 10, std::string("\xff\xff\xff\xff", 4), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Message> message = serializer.Deserialize(c.typeId, c.body.data(), c.body.size());
        EXPECT_EQ(message != nullptr, c.delivered);
    }
}
