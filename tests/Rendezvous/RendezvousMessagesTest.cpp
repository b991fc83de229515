// The rendezvous messages on the wire: the query golden inside the envelope, presence and completeness,
// unknown numbers and values kept, and the single-sign-on map.

#include <gtest/gtest.h>

#include "Rendezvous/RendezvousService/RendezvousMessages.pb.h"
#include "TestSupport/HexBytes.h"

namespace
{
TEST(RendezvousMessages, QueryGoldenAndEnvelope)
{
    RendezvousMsg query;
    query.set_requesttype(RendezvousMsg::QUERY);
    query.mutable_querymsg()->set_name("abc");
    EXPECT_EQ(ToHex(query.SerializeAsString()), "08 03 1A 05 0A 03 61 62 63");

    ServiceBaseProto::RequestMsg envelope;
    envelope.set_requestid(1);
    envelope.set_versionmajor(1);
    envelope.set_versionminor(0);
    *envelope.MutableExtension(RendezvousMsg::rendezvousRequest) = query;
    EXPECT_NE(envelope.SerializeAsString().find(HexBytes("C2 06 09 08 03 1A 05 0A 03 61 62 63")), std::string::npos);
}

TEST(RendezvousMessages, RegistrationWithEmptyVolmarkInfo)
{
    RendezvousRegisterMsg reg;
    reg.set_name("v");
    auto* node = reg.mutable_nodeinfo();
    node->set_nodeuuid(std::string(16, '\0'));
    node->set_nodeindex(3);
    node->set_hostname("h");
    node->set_versionmajor(1);
    node->set_versionminor(2);
    reg.mutable_volmarkinfo();
    const std::string wire = reg.SerializeAsString();
    EXPECT_EQ(ToHex(wire.substr(wire.size() - 2)), "1A 00");
    RendezvousRegisterMsg back;
    ASSERT_TRUE(back.ParseFromString(wire));
    EXPECT_TRUE(back.has_volmarkinfo());
    EXPECT_EQ(back.nodeinfo().versionpatch(), 0u);
    EXPECT_TRUE(back.IsInitialized()) << "versionPatch is optional";
}

TEST(RendezvousMessages, IncompleteButReadable)
{
    RendezvousResponseMsg empty;
    ASSERT_TRUE(empty.ParseFromString(""));
    EXPECT_FALSE(empty.has_nodeinfo());

    // nodeInfo without hostName: parsed, readable, incomplete.
    NodeMsg partial;
    partial.set_nodeuuid(std::string(16, '\x11'));
    partial.set_nodeindex(9);
    partial.set_versionmajor(300);
    partial.set_versionminor(1);
    RendezvousResponseMsg response;
    *response.mutable_nodeinfo() = partial;
    RendezvousResponseMsg back;
    EXPECT_TRUE(back.ParsePartialFromString(response.SerializePartialAsString()));
    EXPECT_FALSE(back.IsInitialized());
    EXPECT_EQ(back.nodeinfo().nodeindex(), 9u);
    EXPECT_EQ(back.nodeinfo().versionmajor(), 300u);

    RendezvousMsg odd;
    ASSERT_TRUE(odd.ParsePartialFromString(HexBytes("08 04 12 01 7A")));
    EXPECT_FALSE(odd.has_requesttype());
    EXPECT_EQ(odd.requesttype(), RendezvousMsg::REGISTER);
    EXPECT_EQ(ToHex(odd.SerializePartialAsString()), "08 04 12 01 7A") << "unknown value and field 2 kept";
}

TEST(RendezvousMessages, SsoParamsMap)
{
    // Two entries with key "k" (the later wins) and one entry without a value.
    const std::string wire = HexBytes("12 06 0A 01 6B 12 01 31 12 06 0A 01 6B 12 01 32 12 03 0A 01 6D");
    VolmarkMsg msg;
    ASSERT_TRUE(msg.ParseFromString(wire));
    ASSERT_EQ(msg.ssoparams_size(), 2);
    EXPECT_EQ(msg.ssoparams().at("k"), "2");
    EXPECT_EQ(msg.ssoparams().at("m"), "");
    EXPECT_FALSE(msg.has_ssoprovider());
}
} // namespace
