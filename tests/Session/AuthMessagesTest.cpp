// The session and authentication messages on the wire: the goldens, presence and validity rules, unknown
// fields kept, and both extensions riding in the envelope.

#include <gtest/gtest.h>

#include "Session/AuthMessage.pb.h"
#include "Session/SessionRequest.pb.h"
#include "TestSupport/HexBytes.h"

namespace
{
const std::string NONCE = HexBytes("00 01 2C 03 04 05 06 07 08 09 0A 0B 0C 0D 0E FF");

TEST(AuthMessages, InitGoldenIs27Bytes)
{
    AuthRequestMsg init;
    init.set_type(AuthRequestMsg::INIT);
    init.mutable_authinit()->set_username("abc");
    init.mutable_authinit()->set_clientnonce(NONCE);
    EXPECT_EQ(ToHex(init.SerializeAsString()), ToHex(HexBytes("08 01 12 17 0A 03 61 62 63 12 10") + NONCE));
}

TEST(AuthMessages, ValidityRulesNest)
{
    AuthRequestMsg proofOnly;
    proofOnly.set_type(AuthRequestMsg::PROOF);
    EXPECT_TRUE(proofOnly.IsInitialized());
    EXPECT_EQ(ToHex(proofOnly.SerializeAsString()), "08 02");
    EXPECT_FALSE(AuthRequestMsg().IsInitialized()) << "type is required";

    AuthResponseMsg response;
    auto* challenge = response.mutable_authchallenge();
    challenge->set_loginkind("SCRAM");
    EXPECT_TRUE(response.IsInitialized()) << "no nonce, no entries: valid on the wire";
    challenge->add_scram()->set_salt("s");
    EXPECT_FALSE(response.IsInitialized()) << "a Scram entry without iterations";
    challenge->mutable_scram(0)->set_iterations(15000);
    EXPECT_TRUE(response.IsInitialized());
    challenge->add_quil();
    EXPECT_FALSE(response.IsInitialized()) << "a Quil entry without its key";
    challenge->mutable_quil(0)->set_privatekey("pem");
    EXPECT_TRUE(response.IsInitialized());

    AuthResponseMsg completed;
    completed.mutable_authcompleted();
    EXPECT_FALSE(completed.IsInitialized()) << "AuthCompleted without tokens";
    completed.mutable_authcompleted()->mutable_tokens();
    EXPECT_TRUE(completed.IsInitialized());
    EXPECT_EQ(completed.authcompleted().tokens().ByteSizeLong(), 0u);
}

TEST(AuthMessages, IterationsAreUnsigned32BitVarints)
{
    AuthResponseMsg::AuthChallenge::Scram scram;
    scram.set_salt("");
    scram.set_iterations(4294967295u);
    EXPECT_EQ(ToHex(scram.SerializeAsString()), "0A 00 10 FF FF FF FF 0F");
    AuthResponseMsg::AuthChallenge::Scram back;
    ASSERT_TRUE(back.ParseFromString(scram.SerializeAsString()));
    EXPECT_EQ(back.iterations(), 4294967295u);
}

TEST(AuthMessages, ProofListsKeepOrderAndEmptyElements)
{
    AuthRequestMsg proof;
    proof.set_type(AuthRequestMsg::PROOF);
    auto* p = proof.mutable_authproof();
    p->set_nonce(NONCE);
    for (const char* q : {"sig1", "", "sig3"})
        p->add_quilproofs(q);
    for (const std::string& s : {std::string(64, '\x01'), std::string(), std::string("\0,\0", 3)})
        p->add_scramproofs(s);
    AuthRequestMsg back;
    ASSERT_TRUE(back.ParseFromString(proof.SerializeAsString()));
    ASSERT_EQ(back.authproof().quilproofs_size(), 3);
    EXPECT_EQ(back.authproof().quilproofs(1), "");
    EXPECT_EQ(back.authproof().quilproofs(2), "sig3");
    ASSERT_EQ(back.authproof().scramproofs_size(), 3);
    EXPECT_EQ(back.authproof().scramproofs(2), std::string("\0,\0", 3));
}

TEST(AuthMessages, UnknownTypeAndFieldsAreKeptAndWrittenBack)
{
    // type 9 is no Type: it goes to the unknown fields and type stays absent; field 15 is unknown too.
    const std::string wire = HexBytes("08 09 78 05");
    AuthRequestMsg msg;
    ASSERT_TRUE(msg.ParsePartialFromString(wire));
    EXPECT_FALSE(msg.has_type());
    EXPECT_FALSE(msg.IsInitialized());
    EXPECT_EQ(ToHex(msg.SerializePartialAsString()), ToHex(wire));

    msg.set_type(AuthRequestMsg::TOKEN_RENEWAL);
    msg.mutable_renewtokens()->set_refreshtoken("r");
    EXPECT_EQ(ToHex(msg.SerializeAsString()), "08 03 22 03 0A 01 72 08 09 78 05") << "known fields first";
}

TEST(AuthMessages, RideInTheEnvelopeAs203AndSessionAs202)
{
    ServiceBaseProto::RequestMsg request;
    request.set_requestid(1);
    request.set_versionmajor(1);
    request.set_versionminor(2);
    auto* auth = request.MutableExtension(AuthRequestMsg::authRequest);
    auth->set_type(AuthRequestMsg::PROOF);
    const std::string wire = request.SerializeAsString();
    EXPECT_NE(wire.find(HexBytes("DA 0C 02 08 02")), std::string::npos) << ToHex(wire);

    ServiceBaseProto::RequestMsg back;
    ASSERT_TRUE(back.ParseFromString(wire));
    ASSERT_TRUE(back.HasExtension(AuthRequestMsg::authRequest));
    EXPECT_EQ(back.GetExtension(AuthRequestMsg::authRequest).type(), AuthRequestMsg::PROOF);

    // A payload missing a required field makes the whole envelope incomplete: the registry knows 203.
    ServiceBaseProto::ResponseMsg response;
    response.set_requestid(1);
    response.mutable_error()->set_code(ServiceBaseProto::ResponseError::SUCCESS);
    response.set_versionmajor(1);
    response.set_versionminor(2);
    EXPECT_TRUE(response.IsInitialized());
    response.MutableExtension(AuthResponseMsg::authResponse)->mutable_authcompleted();
    EXPECT_FALSE(response.IsInitialized());
    // Reading a payload the answer lacks gives the default instance: empty tokens.
    response.ClearExtension(AuthResponseMsg::authResponse);
    response.MutableExtension(AuthResponseMsg::authResponse)->mutable_authtokens()->set_idtoken("x");
    EXPECT_EQ(response.GetExtension(AuthResponseMsg::authResponse).authcompleted().tokens().idtoken(), "");

    ServiceBaseProto::RequestMsg session;
    session.set_requestid(1);
    session.set_versionmajor(1);
    session.set_versionminor(2);
    auto* login = session.MutableExtension(SessionRequestMsg::sessionRequest);
    login->set_type(LOGIN);
    login->mutable_login()->set_volmarktoken("");
    EXPECT_TRUE(session.IsInitialized()) << "an empty volmark token is still a token";
    EXPECT_NE(session.SerializeAsString().find(HexBytes("D2 0C 06 08 02 1A 02 0A 00")), std::string::npos)
        << ToHex(session.SerializeAsString());
}

TEST(SessionMessages, UnknownMessageTypeLeavesTypeUnset)
{
    SessionResponseMsg msg;
    ASSERT_TRUE(msg.ParsePartialFromString(HexBytes("08 03 12 01 74")));
    EXPECT_FALSE(msg.has_type());
    EXPECT_EQ(msg.sessiontoken(), "t");
    EXPECT_FALSE(msg.IsInitialized());
}
} // namespace
