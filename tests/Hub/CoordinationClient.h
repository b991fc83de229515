#pragma once
// The client side of the coordination proxies' tests: the test hub listening on 127.0.0.1 over TLS 1.2,
// the client's own transport registered for it, and a recording session actor ("ServerSession") that
// gives heartbeat and session token (a token the hub's session-information service knows).
//
//   CoordinationClient c;
//   ActorRef service = c.HubService("AtomicCounter");     // "actor.tcp://vm-test/vm-test/AtomicCounter"
//   ActorRef proxy = c.client.CreateActorOf("RemoteAtomicCounter", [&] { return new AtomicCounterProxy(
//                        service, c.session, c.session); });
//   RunScriptedCases(c.hub.GetCoordination().atomicCounter, cases, [&] { return Describe(...); });
//
// Outcomes are texts: "ok: <value>" or "<error type>: <text>" (Service/ServiceDoubles.h, plus the types of
// these proxies).

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Actors/ActorSystem.h"
#include "CoordinationServices.h"
#include "HubTransport.h"
#include "Node/EpochExceptions.h"
#include "Platform/Termination.h"
#include "Service/ServiceDoubles.h"
#include "TestHub.h"

namespace TestHub
{
inline constexpr const char* CLIENT_SESSION_TOKEN = "coordination-session";

inline HubOptions ListeningHub()
{
    HubOptions options;
    options.listen = true;
    return options;
}

class CoordinationClient
{
public:
    CoordinationClient()
    {
        transport = MakeClientTransport(&client, hub.GetCaPem(), hub.GetVolmarkId());
        client.RegisterTransport(transport);
        transport->RegisterHost(hub.GetVolmarkId(), {"127.0.0.1:" + std::to_string(hub.GetPort())}, hub.GetVolmarkId());
        hub.SetToken(CLIENT_SESSION_TOKEN, ServiceTest::Principal("node-principal"));
        session = client.CreateActorOf("ServerSession", [log = log]
                                       { return new ServiceTest::RecordingSession(log, CLIENT_SESSION_TOKEN); });
    }
    ~CoordinationClient()
    {
        client.Destroy(30);
        hub.Stop();
        ResetTerminationRequest();
    }

    bool WaitConnected() { return TestHub::WaitConnected(*transport, hub.GetVolmarkId()); }

    // The client's reference of a hub actor of the volmark, by its full actor name.
    ActorRef HubService(const std::string& actorName)
    {
        return client.GetActorFor("actor.tcp://" + hub.GetVolmarkId() + "/" + hub.GetVolmarkId() + "/" + actorName);
    }

    void SetConnected(bool connected)
    {
        ExternCall(MessagePriority::Normal, session, &ServiceTest::SessionControl::SetConnected, connected);
    }

    Hub hub{ListeningHub()};
    ActorSystem client;
    std::shared_ptr<TcpActorTransport> transport;
    std::shared_ptr<ServiceTest::SessionLog> log = std::make_shared<ServiceTest::SessionLog>();
    ActorRef session;
};

// The outcome of a call as text, with the error types of the coordination proxies.
struct DescribedOutcome
{
    std::string text;
};

template <class F> std::string Describe(F&& call)
{
    try
    {
        // The proxies' own types are caught first and carried past Outcome's catch-all.
        return ServiceTest::Outcome(
            [&]() -> std::string
            {
                try
                {
                    return call();
                }
                catch (const NotImplementedException& e)
                {
                    throw DescribedOutcome{std::string("NotImplemented: ") + GetExceptionInnerWhat(e)};
                }
                catch (const ReportEpochException& e)
                {
                    throw DescribedOutcome{std::string("ReportEpoch: ") + GetExceptionInnerWhat(e)};
                }
                catch (const std::bad_function_call&)
                {
                    throw DescribedOutcome{"bad_function_call"};
                }
            });
    }
    catch (const DescribedOutcome& outcome)
    {
        return outcome.text;
    }
}

// One scripted answer and the outcome the proxy's call must give.
struct ScriptedCase
{
    std::string name;
    CoordinationScript script;
    std::string expected;
};

inline CoordinationScript Code(int code, std::string text = "refused")
{
    CoordinationScript script;
    script.code = code;
    script.errorText = std::move(text);
    return script;
}

inline CoordinationScript OlderServer()
{
    CoordinationScript script;
    script.version = ExecutableVersion::SemVer(3, 6, 9999);
    return script;
}

inline CoordinationScript NewerServer()
{
    CoordinationScript script;
    script.version = ExecutableVersion::SemVer(4, 0, 0);
    return script;
}

inline CoordinationScript NoPayload()
{
    CoordinationScript script;
    script.omitPayload = true;
    return script;
}

inline CoordinationScript Payload(std::string bytes)
{
    CoordinationScript script;
    script.payloadBytes = std::move(bytes);
    return script;
}

// The answers every hub proxy maps the same way (ProxyBase's table), with `okText` for a success.
// `discovery`: the rendezvous proxy's rules (every server version accepted; code 0 is its caller's case).
inline std::vector<ScriptedCase> EnvelopeCases(const std::string& okText, bool discovery = false)
{
    std::vector<ScriptedCase> cases = {
        {"code 1", Code(1), "InternalError: Proxy error"}, {"code 2", Code(2, "disk"), "Io: disk"},
        {"code 3", Code(3), "InvalidKey: Invalid key."},   {"code 4", Code(4, "bad"), "InvalidArgument: bad"},
        {"code 6", Code(6, "who"), "Unauthorized: who"},   {"code 7", Code(7, "epoch"), "Epoch: epoch"},
        {"newer server", NewerServer(), okText},
    };
    if (discovery)
    {
        cases.push_back({"older server", OlderServer(), okText});
    }
    else
    {
        cases.push_back({"older server", OlderServer(), "ClientVersion: Incompatible client version."});
        cases.push_back({"code 0", Code(0, "zero"), "Unknown: zero"});
    }
    return cases;
}

inline void RunScriptedCases(const ActorRef& service, const std::vector<ScriptedCase>& cases,
                             const std::function<std::string()>& call)
{
    for (const ScriptedCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptService(service, c.script);
        EXPECT_EQ(Describe(call), c.expected);
    }
}

inline std::string TimedOut(const std::string& proxyName)
{
    return "Timeout: " + proxyName + ": Call to the Nimbrel Volmarks service timed out.";
}

inline const std::string CONNECTION_LOST = "Transport: Failed to establish connection to the Nimbrel Volmarks service.";

// A stalled call ends by the proxy's time-out limit; its late answer is dropped and the next call succeeds.
inline void CheckStall(const ActorRef& proxy, const ActorRef& service, const std::string& proxyName,
                       const std::function<std::string()>& call)
{
    CoordinationScript withheld;
    withheld.withhold = true;
    ScriptService(service, withheld);
    ExternCall(MessagePriority::Normal, proxy, &TimeoutMonitor::SetTimeoutLimit, std::chrono::milliseconds(1));
    EXPECT_EQ(Describe(call), TimedOut(proxyName));
    ExternCall(MessagePriority::Normal, proxy, &TimeoutMonitor::SetTimeoutLimit, std::chrono::milliseconds(3600000));
    EXPECT_EQ(ReleaseWithheldAt(service), 1);
    EXPECT_EQ(Describe(call).rfind("ok: ", 0), 0u);
}

// A call in flight fails when the heartbeat drops, and a call made meanwhile fails at once without reaching
// the hub; once the heartbeat is back calls succeed again. Then a call in flight fails when the proxy stops.
// `dropHeartbeat(alive)` reports the state to the proxy (through the session, or directly).
inline void CheckHeartbeatDropAndStop(ActorSystem& client, const ActorRef& proxy, const ActorRef& service,
                                      const std::function<void(bool)>& reportHeartbeat,
                                      const std::function<std::string()>& call)
{
    CoordinationScript withheld;
    withheld.withhold = true;
    ScriptService(service, withheld);
    auto inFlight = std::async(std::launch::async, [&] { return Describe(call); });
    ASSERT_TRUE(ServiceTest::WaitUntil([&] { return GetWithheldCountAt(service) == 1; }));
    reportHeartbeat(false);
    EXPECT_EQ(inFlight.get(), CONNECTION_LOST);
    const size_t received = GetReceivedAt(service).size();
    EXPECT_EQ(Describe(call), CONNECTION_LOST);
    // The refused call never reached the hub; the withheld request is answered late and dropped.
    EXPECT_EQ(GetReceivedAt(service).size(), received);
    EXPECT_EQ(ReleaseWithheldAt(service), 1);
    reportHeartbeat(true);
    // The state reaches the proxy as a message of its own: calls succeed once it has.
    ASSERT_TRUE(ServiceTest::WaitUntil([&] { return Describe(call).rfind("ok: ", 0) == 0; }));
    ScriptService(service, withheld);
    auto stopped = std::async(std::launch::async, [&] { return Describe(call); });
    ASSERT_TRUE(ServiceTest::WaitUntil([&] { return GetWithheldCountAt(service) == 1; }));
    client.StopActor(proxy, 30);
    EXPECT_EQ(stopped.get().rfind("ActorStopped: ", 0), 0u);
}
} // namespace TestHub
