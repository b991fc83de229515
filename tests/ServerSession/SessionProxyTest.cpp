// SessionProxy against the test hub's SessionService over TLS on 127.0.0.1: the logins, the request each
// sends, the mapping of every answer, time-outs, stop, and what it never does (session token, heartbeat).

#include "Session/ServerSession/SessionProxy.h"

#include "HubProxyFixture.h"
#include "Session/SessionRequest.pb.h"
#include "TestSupport/LogCapture.h"

using namespace ServerSessionTest;
using TestHub::ReplyScript;

namespace
{
const std::string TIMED_OUT = "Timeout: SessionProxy: Call to the Nimbrel Volmarks service timed out.";

class SessionProxyTest : public HubProxyFixture
{
protected:
    template <class M, class... A> auto Control(M method, A&&... args)
    {
        return ExternCall(MessagePriority::Normal, service, method, std::forward<A>(args)...);
    }

    SessionProxyTest()
    {
        proxy = MakeProxy<SessionProxy>("SessionProxy", "Session");
        service = hub.GetSessionService();
        Control(&TestHub::SessionServiceControl::AcceptVolmarkToken, std::string("vm-token"),
                ServiceTest::Principal("service-account"));
        Control(&TestHub::SessionServiceControl::AcceptUserTokens, std::string("sso-id"), std::string("sso-access"),
                ServiceTest::Principal("sso-user"));
    }

    void Script(ReplyScript script) { Control(&TestHub::SessionServiceControl::ScriptSession, std::move(script)); }
    std::vector<TestHub::ReceivedRequest> Received()
    {
        return Control(&TestHub::SessionServiceControl::GetReceivedSessions);
    }
    std::vector<std::string> Granted() { return Control(&TestHub::SessionServiceControl::GetGrantedSessions); }

    std::future<std::string> StartLogin(const std::string& volmarkToken)
    {
        return ExternAsync(MessagePriority::High, proxy, &SessionProxyBase::Login, ToSecureString(volmarkToken));
    }
    std::future<std::string> StartLegacy(const std::string& id, const std::string& access)
    {
        return ExternAsync(MessagePriority::High, proxy, &SessionProxyBase::LegacyLogin,
                           UserTokens{ToSecureString(id), ToSecureString(access)});
    }
    static std::string Same(std::string token) { return token; }
    void LimitTimeouts(int64_t ms)
    {
        ExternCall(MessagePriority::Normal, proxy, &TimeoutMonitor::SetTimeoutLimit, std::chrono::milliseconds(ms));
    }

    ActorRef proxy;
    ActorRef service;
};

std::string Serialized(const std::string& token, SessionMessageType type = LOGIN)
{
    SessionResponseMsg answer;
    answer.set_type(type);
    answer.set_sessiontoken(token);
    return answer.SerializeAsString();
}

ReplyScript Code(int code, std::string text = "refused")
{
    ReplyScript script;
    script.code = code;
    script.errorText = std::move(text);
    return script;
}

TEST_F(SessionProxyTest, LoginsAndTheirAnswers)
{
    ReplyScript omitted;
    omitted.omitPayload = true;
    ReplyScript noToken;
    SessionResponseMsg typeOnly;
    typeOnly.set_type(LOGIN);
    noToken.replacePayload = typeOnly.SerializePartialAsString();
    ReplyScript otherType;
    otherType.replacePayload = Serialized("token-of-a-legacy-answer", LEGACY_LOGIN);
    ReplyScript emptyToken;
    emptyToken.replacePayload = Serialized("");
    ReplyScript older;
    older.version = ExecutableVersion::SemVer(3, 6, 1);
    ReplyScript newer;
    newer.version = ExecutableVersion::SemVer(99, 0, 0);
    ReplyScript stalled;
    stalled.withhold = true;

    // "granted" stands for the session token the hub granted for this very call.
    struct Case
    {
        std::string name;
        bool legacy;
        std::string first;  // volmark token, or id token
        std::string second; // access token
        ReplyScript script;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"volmark token", false, "vm-token", "", {}, "granted"},
        {"single sign-on tokens", true, "sso-id", "sso-access", {}, "granted"},
        {"unknown volmark token", false, "other", "", {}, "Unauthorized: Unauthorized"},
        {"tokens swapped", true, "sso-access", "sso-id", {}, "Unauthorized: Unauthorized"},
        {"empty volmark token is still sent", false, "", "", {}, "Unauthorized: Unauthorized"},
        {"success without the session payload", false, "vm-token", "", omitted,
         "InvalidState: Invalid server response!"},
        {"payload without a token", true, "sso-id", "sso-access", noToken, "InvalidState: Invalid server response!"},
        {"answer of the other login kind", false, "vm-token", "", otherType, "ok: token-of-a-legacy-answer"},
        {"an empty token the hub set is the caller's to judge", false, "vm-token", "", emptyToken, "ok: "},
        {"code 1", false, "vm-token", "", Code(1), "InternalError: Proxy error"},
        {"code 2", false, "vm-token", "", Code(2), "Io: refused"},
        {"code 4", true, "sso-id", "sso-access", Code(4), "InvalidArgument: refused"},
        {"code 5", false, "vm-token", "", Code(5), "InvalidStateWithError: refused (response 5)"},
        {"code 6", false, "vm-token", "", Code(6), "Unauthorized: refused"},
        {"code 7", false, "vm-token", "", Code(7), "Epoch: refused"},
        {"older server", false, "vm-token", "", older, "ClientVersion: Incompatible client version."},
        {"newer server", false, "vm-token", "", newer, "granted"},
        {"stalled", true, "sso-id", "sso-access", stalled, TIMED_OUT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const size_t grantedBefore = Granted().size();
        Script(c.script);
        LimitTimeouts(c.script.withhold ? 0 : 3600000);
        const std::string outcome =
            Outcome([&] { return (c.legacy ? StartLegacy(c.first, c.second) : StartLogin(c.first)).get(); });
        const std::vector<std::string> granted = Granted();
        if (c.expected == "granted")
        {
            ASSERT_EQ(granted.size(), grantedBefore + 1);
            EXPECT_EQ(outcome, "ok: " + granted.back());
        }
        else
        {
            EXPECT_EQ(outcome, c.expected);
        }

        // The request: its own login alone, no session token, the 30 s time-out, the caller's priority.
        const TestHub::ReceivedRequest seen = Received().back();
        EXPECT_FALSE(seen.hasToken);
        EXPECT_EQ(seen.timeoutMs, 30000u);
        EXPECT_TRUE(seen.hasPriority);
        EXPECT_EQ(seen.priority, static_cast<int32_t>(MessagePriority::High));
        SessionRequestMsg request;
        ASSERT_TRUE(request.ParseFromString(seen.payload));
        EXPECT_EQ(request.type(), c.legacy ? LEGACY_LOGIN : LOGIN);
        EXPECT_EQ(request.has_legacylogin(), c.legacy);
        EXPECT_EQ(request.has_login(), !c.legacy);
        if (c.legacy)
        {
            EXPECT_EQ(request.legacylogin().idtoken(), c.first);
            EXPECT_EQ(request.legacylogin().accesstoken(), c.second);
        }
        else
        {
            EXPECT_EQ(request.login().volmarktoken(), c.first);
        }
    }
    // The withheld login's late answer finds no call and is dropped; the proxy serves on.
    EXPECT_EQ(Control(&TestHub::SessionServiceControl::ReleaseWithheldSessions), 1);
    LimitTimeouts(3600000);
    const std::string outcome = Outcome([&] { return StartLogin("vm-token").get(); });
    EXPECT_EQ(outcome, "ok: " + Granted().back());
}

TEST_F(SessionProxyTest, GrantedSessionResolvesAtTheHub)
{
    const std::string token = StartLegacy("sso-id", "sso-access").get();
    const SessionInfo info =
        ExternCall(MessagePriority::Normal, hub.GetSessionInfoManager(), &SessionInfoManager::GetSessionInfo, token);
    EXPECT_EQ(info.principalId, "sso-user");
    EXPECT_EQ(info.volmarkId, hub.GetVolmarkId());
}

TEST_F(SessionProxyTest, LogsTheLoginButNeverItsTokens)
{
    LogCapture logs("SessionProxy", LogLevel::Trace);
    const std::string token = StartLogin("vm-token").get();
    Script(Code(6, "no such token"));
    EXPECT_EQ(Outcome([&] { return StartLogin("vm-token").get(); }), "Unauthorized: no such token");

    EXPECT_EQ(logs.Count("Trying to login...", LogLevel::Debug), 2u) << logs.All();
    EXPECT_EQ(logs.Count("Successfully logged in", LogLevel::Debug), 1u) << logs.All();
    EXPECT_EQ(logs.Count("Failed to login: ", LogLevel::Error), 1u) << logs.All();
    EXPECT_EQ(logs.Count("no such token", LogLevel::Error), 1u) << logs.All();
    EXPECT_EQ(logs.Count("vm-token"), 0u) << logs.All();
    EXPECT_EQ(logs.Count(token), 0u) << logs.All();
}

TEST_F(SessionProxyTest, ConcurrentLoginsEachTakeTheirOwnAnswer)
{
    ReplyScript stalled;
    stalled.withhold = true;
    Script(stalled);
    Script(stalled);
    auto first = Later(StartLogin("vm-token"), Same);
    auto second = Later(StartLegacy("sso-id", "sso-access"), Same);
    // Both are on the wire at once, under their own request ids.
    ASSERT_TRUE(WaitUntil([&] { return Control(&TestHub::SessionServiceControl::GetWithheldSessionCount) == 2; }));
    const std::vector<TestHub::ReceivedRequest> seen = Received();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0].requestId, seen[1].requestId);
    EXPECT_EQ(Control(&TestHub::SessionServiceControl::ReleaseWithheldSessions), 2);

    // The hub granted in arrival order; each call returns the token of its own request.
    SessionRequestMsg firstSeen;
    ASSERT_TRUE(firstSeen.ParseFromString(seen[0].payload));
    const std::vector<std::string> granted = Granted();
    ASSERT_EQ(granted.size(), 2u);
    const bool loginFirst = firstSeen.type() == LOGIN;
    EXPECT_EQ(first.get(), "ok: " + granted[loginFirst ? 0 : 1]);
    EXPECT_EQ(second.get(), "ok: " + granted[loginFirst ? 1 : 0]);
}

TEST_F(SessionProxyTest, StopEndsPendingLogins)
{
    ReplyScript stalled;
    stalled.withhold = true;
    Script(stalled);
    auto pending = Later(StartLogin("vm-token"), Same);
    ASSERT_TRUE(WaitUntil([&] { return Control(&TestHub::SessionServiceControl::GetWithheldSessionCount) == 1; }));
    client.StopActor(proxy, 30);
    EXPECT_EQ(pending.get().rfind("ActorStopped: ", 0), 0u) << pending.get();
}

TEST_F(SessionProxyTest, LostHubIsNoReasonToRefuse)
{
    // Nothing reports a heartbeat to this proxy: with the hub gone a login is still handed to the
    // transport and ends only by its time-out.
    hub.Stop();
    auto host = transport->FindHost(hub.GetVolmarkId());
    ASSERT_TRUE(host);
    ASSERT_TRUE(WaitUntil([&] { return host->GetActivePath().state != TcpConnectionState::Connected; }));
    LimitTimeouts(0);
    EXPECT_EQ(Outcome([&] { return StartLogin("vm-token").get(); }), TIMED_OUT);
}
} // namespace
