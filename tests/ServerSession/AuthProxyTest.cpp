// AuthProxy against the test hub's AuthService over TLS on 127.0.0.1: a whole password login (SCRAM and
// Quil entries, then the session login with the hub id token), the renewal and its refusal of a used
// refresh token, the copying of every answer into values, the requests' fields, time-outs and stop.

#include "Session/ServerSession/AuthProxy.h"

#include <fstream>

#include <Poco/JWT/Token.h>

#include "HubProxyFixture.h"
#include "Session/AuthMessage.pb.h"
#include "Session/Authentication/ClientAuthContext.h"
#include "Session/ServerSession/SessionProxy.h"
#include "TestSupport/HexBytes.h"
#include "TestSupport/ShellCommand.h"
#include "TestSupport/TempDir.h"

using namespace ServerSessionTest;
using TestHub::ReplyScript;

namespace
{
const std::string TIMED_OUT = "Timeout: AuthProxy: Call to the Nimbrel Volmarks service timed out.";
const std::string PASSWORD = "correct horse";

class AuthProxyTest : public HubProxyFixture
{
protected:
    template <class M, class... A> auto Control(M method, A&&... args)
    {
        return ExternCall(MessagePriority::Normal, service, method, std::forward<A>(args)...);
    }

    AuthProxyTest()
    {
        proxy = MakeProxy<AuthProxy>("AuthProxy", "Auth");
        service = hub.GetAuthService();
    }

    void Script(ReplyScript script) { Control(&TestHub::AuthServiceControl::ScriptAuth, std::move(script)); }
    std::vector<TestHub::ReceivedRequest> Received() { return Control(&TestHub::AuthServiceControl::GetReceivedAuth); }
    void AddUser(TestHub::AuthUser user) { Control(&TestHub::AuthServiceControl::AddUser, std::move(user)); }

    std::unique_ptr<AuthChallengeParams> Init(const AuthInitParams& init)
    {
        return ExternCall(MessagePriority::High, proxy, &AuthProxyBase::Init, init);
    }
    std::unique_ptr<AuthCompletedParams> Proof(const AuthProofParams& proof)
    {
        return ExternCall(MessagePriority::High, proxy, &AuthProxyBase::Proof, proof);
    }
    TokensParams Renew(const std::string& refreshToken)
    {
        return ExternCall(MessagePriority::High, proxy, &AuthProxyBase::RenewTokens, RenewTokensParams{refreshToken});
    }
    void LimitTimeouts(int64_t ms)
    {
        ExternCall(MessagePriority::Normal, proxy, &TimeoutMonitor::SetTimeoutLimit, std::chrono::milliseconds(ms));
    }

    // Init, SetAuthChallenge, Proof: the hub's tokens, or the failure as Outcome renders it.
    std::string PasswordLogin(const std::string& user, const std::string& password, AuthCompletedParams* tokens)
    {
        return Outcome(
            [&]
            {
                auto context = AuthHelper::CreateClientContext(user, ToSecureString(password));
                std::unique_ptr<AuthChallengeParams> challenge = Init(context->GenerateAuthInit());
                context->SetAuthChallenge(*challenge);
                *tokens = *Proof(context->GenerateAuthProof());
                return challenge->loginKind;
            });
    }

    ActorRef proxy;
    ActorRef service;
};

std::string Subject(const std::string& jwt)
{
    return Poco::JWT::Token(jwt).getSubject();
}

std::string Render(const AuthChallengeParams& c)
{
    std::string text = c.loginKind + " nonce=" + ToHex(c.nonce) + " scram=";
    for (const auto& s : c.scram)
        text += "[" + ToHex(s.salt) + "/" + std::to_string(s.iterations) + "]";
    text += " quil=";
    for (const auto& q : c.quil)
        text += "[" + q.privateKey + "]";
    return text;
}

std::string Render(const std::string& idToken, const std::string& refreshToken)
{
    return "id=" + idToken + " refresh=" + refreshToken;
}

ReplyScript Replace(const AuthResponseMsg& answer)
{
    ReplyScript script;
    script.replacePayload = answer.SerializePartialAsString();
    return script;
}

ReplyScript Code(int code, std::string text = "refused")
{
    ReplyScript script;
    script.code = code;
    script.errorText = std::move(text);
    return script;
}

TEST_F(AuthProxyTest, PasswordLoginRenewalAndSessionAtTheHub)
{
    TempDir dir;
    const ShellResult keys =
        RunShell("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + dir.File("plain.pem") +
                 " && openssl pkcs8 -topk8 -v2 aes-256-cbc -passout pass:'" + PASSWORD + "' -in " +
                 dir.File("plain.pem") + " -out " + dir.File("enc.pem") + " && openssl pkey -in " +
                 dir.File("plain.pem") + " -pubout -out " + dir.File("pub.pem"));
    ASSERT_EQ(keys.status, 0) << keys.output;
    auto read = [&](const std::string& name)
    {
        std::ifstream in(dir.File(name));
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    TestHub::AuthUser alice;
    alice.name = "alice";
    alice.password = PASSWORD;
    alice.scramIterations = {15000, 16000};
    alice.quil = {{read("enc.pem"), read("pub.pem")}};
    AddUser(alice);
    TestHub::AuthUser bob;
    bob.name = "bob";
    bob.password = "bob's";
    AddUser(bob);
    TestHub::AuthUser viewer;
    viewer.name = "viewer";
    viewer.password = "unused";
    viewer.defaultLogin = true;
    AddUser(viewer);

    // The challenge the hub sent, as the proxy copied it.
    auto context = AuthHelper::CreateClientContext("alice", ToSecureString(PASSWORD));
    std::unique_ptr<AuthChallengeParams> challenge = Init(context->GenerateAuthInit());
    EXPECT_EQ(challenge->loginKind, "SCRAM");
    EXPECT_EQ(challenge->nonce.size(), 32u);
    ASSERT_EQ(challenge->scram.size(), 2u);
    EXPECT_EQ(challenge->scram[0].iterations, 15000u);
    EXPECT_EQ(challenge->scram[1].iterations, 16000u);
    EXPECT_EQ(challenge->scram[0].salt.size(), 16u);
    ASSERT_EQ(challenge->quil.size(), 1u);
    EXPECT_EQ(challenge->quil[0].privateKey, alice.quil[0].encryptedPem);
    context->SetAuthChallenge(*challenge);
    const std::unique_ptr<AuthCompletedParams> completed = Proof(context->GenerateAuthProof());
    EXPECT_EQ(Subject(completed->idToken), "alice");
    EXPECT_FALSE(completed->refreshToken.empty());

    // The hub id token opens a session whose record names the user.
    ActorRef sessions = MakeProxy<SessionProxy>("SessionProxy", "Session");
    const std::string session = ExternCall(MessagePriority::High, sessions, &SessionProxyBase::LegacyLogin,
                                           UserTokens{ToSecureString(completed->idToken), SecureString()});
    EXPECT_EQ(
        ExternCall(MessagePriority::Normal, hub.GetSessionInfoManager(), &SessionInfoManager::GetSessionInfo, session)
            .principalId,
        "alice");

    // Renewal: a new pair; the used refresh token is refused from then on, the new one serves once.
    const TokensParams renewed = Renew(completed->refreshToken);
    EXPECT_EQ(Subject(renewed.idToken), "alice");
    EXPECT_NE(renewed.idToken, completed->idToken);
    EXPECT_NE(renewed.refreshToken, completed->refreshToken);
    EXPECT_EQ(Outcome([&] { return Renew(completed->refreshToken).idToken; }), "Unauthorized: Invalid refresh token");
    EXPECT_EQ(Outcome([&] { return Subject(Renew(renewed.refreshToken).idToken); }), "ok: alice");
    EXPECT_EQ(Outcome([&] { return Renew("not a token").idToken; }), "Unauthorized: Invalid refresh token");

    // Logins the hub refuses or ends at once.
    AuthCompletedParams tokens;
    EXPECT_EQ(PasswordLogin("bob", "bob's", &tokens), "ok: SCRAM");
    EXPECT_EQ(Subject(tokens.idToken), "bob");
    EXPECT_EQ(PasswordLogin("bob", "wrong", &tokens), "Unauthorized: Invalid credentials");
    // A wrong password opens no key either: its Quil proof is empty, and refused.
    EXPECT_EQ(PasswordLogin("alice", "wrong", &tokens), "Unauthorized: Invalid credentials");
    EXPECT_EQ(PasswordLogin("nobody", "x", &tokens), "Unauthorized: Unknown principal");
    const std::unique_ptr<AuthChallengeParams> defaultLogin =
        Init(AuthHelper::CreateClientContext("viewer", ToSecureString("unused"))->GenerateAuthInit());
    EXPECT_EQ(Render(*defaultLogin), "DEFAULT nonce= scram= quil=");
    // A proof for a challenge the hub never issued, or one it already used.
    EXPECT_EQ(Outcome([&] { return Proof(context->GenerateAuthProof())->idToken; }), "Unauthorized: Unknown login");
}

TEST_F(AuthProxyTest, AnswersBecomeValuesAsSent)
{
    AuthResponseMsg challenge;
    AuthResponseMsg::AuthChallenge* c = challenge.mutable_authchallenge();
    c->set_loginkind("SCRAM");
    c->set_nonce(std::string("n\0,1", 4));
    c->add_scram()->set_salt("s1");
    c->mutable_scram(0)->set_iterations(15000);
    c->add_quil()->set_privatekey("PEM");
    c->add_scram()->set_salt(std::string("\0", 1));
    c->mutable_scram(1)->set_iterations(4294967295u);
    AuthResponseMsg completed;
    completed.mutable_authcompleted()->mutable_tokens()->set_idtoken("id-1");
    completed.mutable_authcompleted()->mutable_tokens()->set_refreshtoken("refresh-1");
    AuthResponseMsg renewed;
    renewed.mutable_authtokens()->set_idtoken("id-2");
    renewed.mutable_authtokens()->set_refreshtoken("refresh-2");
    AuthResponseMsg idOnly;
    idOnly.mutable_authcompleted()->mutable_tokens()->set_idtoken("id-3");
    ReplyScript omitted;
    omitted.omitPayload = true;
    ReplyScript older;
    older.version = ExecutableVersion::SemVer(3, 6, 1);
    ReplyScript stalled;
    stalled.withhold = true;

    enum Op
    {
        INIT,
        PROOF,
        RENEW
    };
    struct Case
    {
        std::string name;
        Op op;
        ReplyScript script;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"challenge in wire order", INIT, Replace(challenge),
         "ok: SCRAM nonce=6E 00 2C 31 scram=[73 31/15000][00/4294967295] quil=[PEM]"},
        {"no challenge", INIT, omitted, "ok:  nonce= scram= quil="},
        {"challenge where tokens belong", INIT, Replace(renewed), "ok:  nonce= scram= quil="},
        {"completed login", PROOF, Replace(completed), "ok: id=id-1 refresh=refresh-1"},
        {"completed login with its id token only", PROOF, Replace(idOnly), "ok: id=id-3 refresh="},
        {"renewal's field instead of the login's", PROOF, Replace(renewed), "ok: id= refresh="},
        {"no answer payload to a proof", PROOF, omitted, "ok: id= refresh="},
        {"renewed tokens", RENEW, Replace(renewed), "ok: id=id-2 refresh=refresh-2"},
        {"login's field instead of the renewal's", RENEW, Replace(completed), "ok: id= refresh="},
        {"code 2", INIT, Code(2), "Io: refused"},
        {"code 3", PROOF, Code(3), "InvalidKey: Invalid key."},
        {"code 6", RENEW, Code(6, "stale"), "Unauthorized: stale"},
        {"code 5", INIT, Code(5), "InvalidStateWithError: refused (response 5)"},
        {"older server", PROOF, older, "ClientVersion: Incompatible client version."},
        {"stalled", RENEW, stalled, TIMED_OUT},
    };
    AuthProofParams proof;
    proof.nonce = "nonce";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Script(c.script);
        LimitTimeouts(c.script.withhold ? 0 : 3600000);
        std::string outcome;
        switch (c.op)
        {
        case INIT:
            outcome = Outcome([&] { return Render(*Init(AuthInitParams{"u", "n"})); });
            break;
        case PROOF:
            outcome = Outcome(
                [&]
                {
                    const auto tokens = Proof(proof);
                    return Render(tokens->idToken, tokens->refreshToken);
                });
            break;
        case RENEW:
            outcome = Outcome(
                [&]
                {
                    const TokensParams tokens = Renew("r");
                    return Render(tokens.idToken, tokens.refreshToken);
                });
            break;
        }
        EXPECT_EQ(outcome, c.expected);
        const TestHub::ReceivedRequest seen = Received().back();
        EXPECT_FALSE(seen.hasToken);
        EXPECT_EQ(seen.timeoutMs, 30000u);
    }
}

TEST_F(AuthProxyTest, RequestsCarryTheirFieldsOnly)
{
    const std::string nonce = HexBytes("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
    AuthProofParams proof;
    proof.nonce = nonce + "hub";
    proof.quilProofs = {SecureString(), ToSecureString("c2ln\r\nbmF0dXJl")};
    proof.scramProofs = {ToSecureString(std::string("\0\xff,", 3))};
    Outcome([&] { return Render(*Init(AuthInitParams{"abc", nonce})); });
    Outcome([&] { return Proof(proof)->idToken; });
    Outcome([&] { return Renew("refresh-jwt").idToken; });

    const std::vector<TestHub::ReceivedRequest> seen = Received();
    ASSERT_EQ(seen.size(), 3u);
    // INIT for "abc" is the golden encoding: type, then authInit alone.
    EXPECT_EQ(ToHex(seen[0].payload), ToHex(HexBytes("08 01 12 17 0A 03 61 62 63 12 10") + nonce));
    AuthRequestMsg sent;
    ASSERT_TRUE(sent.ParseFromString(seen[1].payload));
    EXPECT_EQ(sent.type(), AuthRequestMsg::PROOF);
    EXPECT_FALSE(sent.has_authinit() || sent.has_renewtokens());
    EXPECT_EQ(sent.authproof().nonce(), proof.nonce);
    ASSERT_EQ(sent.authproof().quilproofs_size(), 2);
    EXPECT_EQ(sent.authproof().quilproofs(0), "");
    EXPECT_EQ(sent.authproof().quilproofs(1), "c2ln\r\nbmF0dXJl");
    ASSERT_EQ(sent.authproof().scramproofs_size(), 1);
    EXPECT_EQ(sent.authproof().scramproofs(0), std::string("\0\xff,", 3));
    ASSERT_TRUE(sent.ParseFromString(seen[2].payload));
    EXPECT_EQ(sent.type(), AuthRequestMsg::TOKEN_RENEWAL);
    EXPECT_FALSE(sent.has_authinit() || sent.has_authproof());
    EXPECT_EQ(sent.renewtokens().refreshtoken(), "refresh-jwt");
    for (const TestHub::ReceivedRequest& request : seen)
        EXPECT_FALSE(request.hasToken);
}

TEST_F(AuthProxyTest, LostHubRefusesNothing)
{
    ReplyScript stalled;
    stalled.withhold = true;
    Script(stalled);
    Script(stalled);
    auto init = Later(ExternAsync(MessagePriority::High, proxy, &AuthProxyBase::Init, AuthInitParams{"u", "n"}),
                      [](std::unique_ptr<AuthChallengeParams> c) { return Render(*c); });
    auto renew = Later(ExternAsync(MessagePriority::High, proxy, &AuthProxyBase::RenewTokens, RenewTokensParams{"r"}),
                       [](TokensParams t) { return Render(t.idToken, t.refreshToken); });
    ASSERT_TRUE(WaitUntil([&] { return Control(&TestHub::AuthServiceControl::GetWithheldAuthCount) == 2; }));

    // With the hub gone, a call is still sent and ends only by its time-out.
    hub.Stop();
    auto host = transport->FindHost(hub.GetVolmarkId());
    ASSERT_TRUE(host);
    ASSERT_TRUE(WaitUntil([&] { return host->GetActivePath().state != TcpConnectionState::Connected; }));
    auto late = Later(ExternAsync(MessagePriority::High, proxy, &AuthProxyBase::RenewTokens, RenewTokensParams{"r"}),
                      [](TokensParams t) { return Render(t.idToken, t.refreshToken); });
    LimitTimeouts(0);
    EXPECT_EQ(late.get(), TIMED_OUT);
    // The limit cut the earlier calls too.
    EXPECT_EQ(init.get(), TIMED_OUT);
    EXPECT_EQ(renew.get(), TIMED_OUT);
}

TEST_F(AuthProxyTest, StopEndsPendingCalls)
{
    ReplyScript stalled;
    stalled.withhold = true;
    Script(stalled);
    auto pending = Later(ExternAsync(MessagePriority::High, proxy, &AuthProxyBase::Proof, AuthProofParams{}),
                         [](std::unique_ptr<AuthCompletedParams> t) { return t->idToken; });
    ASSERT_TRUE(WaitUntil([&] { return Control(&TestHub::AuthServiceControl::GetWithheldAuthCount) == 1; }));
    client.StopActor(proxy, 30);
    EXPECT_EQ(pending.get().rfind("ActorStopped: ", 0), 0u) << pending.get();
}
} // namespace
