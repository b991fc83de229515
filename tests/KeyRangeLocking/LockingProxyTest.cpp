// The key-range locking proxy against the test hub's locking service over TLS 1.2 on 127.0.0.1: locks,
// refusals, listing, renewal and the three unlocks on the hub's table; error answers, a stalled hub, a lost
// heartbeat and the stop; and the retry schedule of a lock that is not granted, on a clock of the test's.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "Actors/ActorStoppedException.h"
#include "Actors/ActorSystem.h"
#include "Actors/ExternCall.h"
#include "HubTransport.h"
#include "KeyRangeLocking/KeyRangeLocking.pb.h"
#include "KeyRangeLocking/KeyRangeLockingDefinitions.h"
#include "KeyRangeLocking/KeyRangeLockingProxy.h"
#include "KeyRangeLocking/LockedInterval.h"
#include "LockingDoubles.h"
#include "Platform/Termination.h"
#include "TestHub.h"
#include "TestSupport/HexBytes.h"

using namespace KeyRangeLocking;
using LockingTest::FakeSession;
using LockingTest::ManualClock;
using LockingTest::SessionControl;
using TestHub::LockingScript;
using TestHub::LockingServiceControl;
using Owner = KeyRangeLocking::LockOwner;

namespace
{
const std::string TOKEN = "krl-session-token";
const std::string LOST = "Transport: Failed to establish connection to the Nimbrel Volmarks service.";

bool WaitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

Tuple Key(const std::string& name)
{
    return Tuple::Make(std::string("locks"), name);
}

LockParams Exclusive(uint32_t node, const std::string& first, const std::string& last,
                     std::chrono::seconds waitTime = std::chrono::seconds(0),
                     std::chrono::seconds retention = std::chrono::seconds(60))
{
    LockParams params;
    params.ranges.emplace_back(Owner{NodeId(node), 0}, LockType::Exclusive, Key(first), Key(last), retention);
    params.waitTime = waitTime;
    return params;
}

// "<type>: <text>" of a failed call, else what `call` returns.
template <class F> std::string Outcome(F&& call)
{
    try
    {
        return call();
    }
    catch (const TimeoutException& e)
    {
        return std::string("Timeout: ") + GetExceptionInnerWhat(e);
    }
    catch (const TransportException& e)
    {
        return std::string("Transport: ") + GetExceptionInnerWhat(e);
    }
    catch (const ActorStoppedException&)
    {
        return "ActorStopped";
    }
    catch (const ClientVersionException& e)
    {
        return std::string("ClientVersion: ") + GetExceptionInnerWhat(e);
    }
    catch (const InvalidStateWithErrorException& e)
    {
        return std::string("InvalidStateWithError: ") + GetExceptionInnerWhat(e);
    }
    catch (const InternalErrorException& e)
    {
        return std::string("InternalError: ") + GetExceptionInnerWhat(e);
    }
    catch (const IoException& e)
    {
        return std::string("Io: ") + GetExceptionInnerWhat(e);
    }
    catch (const InvalidKeyException& e)
    {
        return std::string("InvalidKey: ") + GetExceptionInnerWhat(e);
    }
    catch (const InvalidArgumentException& e)
    {
        return std::string("InvalidArgument: ") + GetExceptionInnerWhat(e);
    }
    catch (const UnauthorizedException& e)
    {
        return std::string("Unauthorized: ") + GetExceptionInnerWhat(e);
    }
    catch (const EpochServiceException& e)
    {
        return std::string("Epoch: ") + GetExceptionInnerWhat(e);
    }
    catch (const TerminateClientException& e)
    {
        return std::string("TerminateClient: ") + GetExceptionInnerWhat(e);
    }
    catch (const UnknownException& e)
    {
        return std::string("Unknown: ") + GetExceptionInnerWhat(e);
    }
}

std::string Granted(const LockResult& result)
{
    return result.granted ? "granted" : "not granted";
}

class LockingProxyTest : public ::testing::Test
{
protected:
    LockingProxyTest()
    {
        SessionInfo info;
        info.principalId = "node-principal";
        hub.SetToken(TOKEN, info);
        ExternCall(MessagePriority::Normal, hub.GetLockingService(), &LockingServiceControl::SetClock,
                   LockingServiceControl::Clock([clock = clock] { return clock->Now(); }));
        transport = TestHub::MakeClientTransport(&client, hub.GetCaPem(), hub.GetVolmarkId());
        client.RegisterTransport(transport);
        transport->RegisterHost(hub.GetVolmarkId(), {"127.0.0.1:" + std::to_string(hub.GetPort())}, hub.GetVolmarkId());
        session = client.CreateActorOf("ServerSession", [] { return new FakeSession(TOKEN); });
    }
    void SetUp() override { ASSERT_TRUE(TestHub::WaitConnected(*transport, hub.GetVolmarkId())); }
    void TearDown() override
    {
        clock->Release();
        client.Destroy(30);
        hub.Stop();
        ResetTerminationRequest();
    }

    ActorRef MakeProxy(std::shared_ptr<const LockWaitClock> waits,
                       const std::string& name = KEY_RANGE_LOCKING_PROXY_NAME)
    {
        ActorRef service = client.GetActorFor(TestHub::HubServiceUri(hub.GetVolmarkId(), "KeyRangeLocking"));
        ActorRef provider = session;
        return client.CreateActorOf(name, [service, provider, waits]
                                    { return new KeyRangeLockingProxy(service, provider, provider, waits); });
    }

    LockResult Lock(const ActorRef& proxy, const LockParams& params)
    {
        return ExternCall(MessagePriority::Normal, proxy, &KeyRangeLockingBase::Lock, params);
    }
    std::future<LockResult> StartLock(const ActorRef& proxy, const LockParams& params)
    {
        return ExternAsync(MessagePriority::Normal, proxy, &KeyRangeLockingBase::Lock, params);
    }
    std::vector<LockRangeParams> List(const ActorRef& proxy)
    {
        return ExternCall(MessagePriority::Normal, proxy, &KeyRangeLockingBase::ListRangeLocks);
    }
    void SetConnected(bool connected)
    {
        ExternCall(MessagePriority::Normal, session, &SessionControl::SetConnected, connected);
    }

    void Script(LockingScript script)
    {
        ExternCall(MessagePriority::Normal, hub.GetLockingService(), &LockingServiceControl::Script, std::move(script));
    }
    std::vector<TestHub::LockingRequest> Requests(int type = 0)
    {
        std::vector<TestHub::LockingRequest> result;
        for (auto& request :
             ExternCall(MessagePriority::Normal, hub.GetLockingService(), &LockingServiceControl::GetRequests))
            if (type == 0 || request.requestType == type)
                result.push_back(std::move(request));
        return result;
    }
    std::vector<TestHub::HeldLock> Held()
    {
        return ExternCall(MessagePriority::Normal, hub.GetLockingService(), &LockingServiceControl::GetHeldLocks);
    }
    int Withheld()
    {
        return ExternCall(MessagePriority::Normal, hub.GetLockingService(), &LockingServiceControl::GetWithheldCount);
    }
    // The owners of the hub's locks, "node/lockId" in the table's order.
    std::string HeldOwners()
    {
        std::string owners;
        for (const auto& held : Held())
            owners += (owners.empty() ? "" : " ") + std::to_string(held.nodeId) + "/" + std::to_string(held.lockId);
        return owners;
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    TestHub::Hub hub{[]
                     {
                         TestHub::HubOptions options;
                         options.listen = true;
                         return options;
                     }()};
    ActorSystem client;
    std::shared_ptr<TcpActorTransport> transport;
    ActorRef session;
};

TEST_F(LockingProxyTest, LocksListsRenewsAndUnlocksOnTheHub)
{
    ActorRef proxy = MakeProxy(LockWaitClock::Default());
    EXPECT_EQ(Granted(Lock(proxy, Exclusive(7, "a", "c", std::chrono::seconds(0), std::chrono::seconds(17)))),
              "granted");
    // Another node's lock on an overlapping range (a shared end key) is refused after one request.
    LockParams other = Exclusive(8, "c", "d");
    other.timeout = std::chrono::seconds(5);
    EXPECT_EQ(Granted(Lock(proxy, other)), "not granted");
    const auto locks = Requests(KeyRangeLockingRequestMsg::LOCK);
    ASSERT_EQ(locks.size(), 2u);
    EXPECT_EQ(locks[0].timeoutMs, 30000u) << "timeout 0 is 30 s";
    EXPECT_EQ(locks[1].timeoutMs, 5000u);
    EXPECT_EQ(locks[0].sessionToken, TOKEN);

    // The listed lock, with the retention the hub lists.
    const std::vector<LockRangeParams> listed = List(proxy);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].owner, (Owner{NodeId(7), 0}));
    EXPECT_EQ(listed[0].type, LockType::Exclusive);
    EXPECT_EQ(listed[0].range, TupleRange(Key("a"), Key("c")));
    EXPECT_EQ(listed[0].retentionTime, std::chrono::seconds(17));

    // Renewed after 10 s, the lock outlives its first 17 s; left alone, it is gone 17 s after the renewal.
    clock->Advance(std::chrono::seconds(10));
    ExternCall(MessagePriority::Normal, proxy, &KeyRangeLockingBase::RenewLock, NodeId(7));
    ASSERT_TRUE(WaitUntil([&] { return Requests(KeyRangeLockingRequestMsg::RENEW_LOCK).size() == 1; }));
    clock->Advance(std::chrono::seconds(10));
    EXPECT_EQ(HeldOwners(), "7/0");
    clock->Advance(std::chrono::seconds(7));
    EXPECT_EQ(HeldOwners(), "");
    EXPECT_EQ(Granted(Lock(proxy, other)), "granted") << "the expired lock no longer conflicts";
    EXPECT_TRUE(List(proxy).size() == 1);

    // The three unlocks, each releasing only its own locks.
    LockParams mine = Exclusive(7, "e", "e");
    mine.ranges.emplace_back(Owner{NodeId(7), 1}, LockType::ProtectedRead, Key("f"), Key("f"),
                             std::chrono::seconds(60));
    mine.ranges.emplace_back(Owner{NodeId(7), 2}, LockType::ProtectedRead, Key("f"), Key("f"),
                             std::chrono::seconds(60));
    EXPECT_EQ(Granted(Lock(proxy, mine)), "granted") << "one request, three ranges, compatible modes";
    EXPECT_EQ(HeldOwners(), "8/0 7/0 7/1 7/2");
    size_t sent = 0;
    const auto unlock = [&](auto method, auto argument, const std::string& left)
    {
        ExternCall(MessagePriority::Normal, proxy, method, argument);
        ++sent;
        ASSERT_TRUE(WaitUntil([&] { return Requests(KeyRangeLockingRequestMsg::UNLOCK).size() == sent; }));
        EXPECT_EQ(HeldOwners(), left);
    };
    unlock(&KeyRangeLockingBase::UnlockRange,
           std::vector<UnlockRangeParams>{UnlockRangeParams(Owner{NodeId(7), 0}, Key("e"), Key("e")),
                                          UnlockRangeParams(Owner{NodeId(7), 1}, Key("e"), Key("e"))},
           "8/0 7/1 7/2");
    unlock(&KeyRangeLockingBase::UnlockAllLocksWithLockId, Owner{NodeId(7), 1}, "8/0 7/2");
    unlock(&KeyRangeLockingBase::UnlockAllLocksHeldByNode, NodeId(7), "8/0");
    unlock(&KeyRangeLockingBase::UnlockRange, std::vector<UnlockRangeParams>{}, "8/0");
    const auto unlocks = Requests(KeyRangeLockingRequestMsg::UNLOCK);
    ASSERT_EQ(unlocks.size(), 4u);
    EXPECT_EQ(ToHex(unlocks.back().payload), "08 02 1A 00") << "an empty unlock still carries its message";
}

TEST_F(LockingProxyTest, ErrorAnswersStallsHeartbeatLossAndStop)
{
    ActorRef proxy = MakeProxy(LockWaitClock::Default());
    const auto lockOutcome = [&] { return Outcome([&] { return Granted(Lock(proxy, Exclusive(7, "a", "a"))); }); };
    const auto listOutcome = [&] { return Outcome([&] { return std::to_string(List(proxy).size()) + " listed"; }); };
    const auto code = [](int c, std::string text = "x")
    {
        LockingScript script;
        script.code = c;
        script.errorText = std::move(text);
        return script;
    };
    LockingScript noPayload;
    noPayload.omitPayload = true;
    LockingScript older;
    older.version = ExecutableVersion::SemVer(3, 6, 1);
    struct Case
    {
        std::string name;
        LockingScript script;
        std::string lock;
        std::string list;
    };
    const std::vector<Case> cases = {
        {"success without payload", noPayload, "not granted", "0 listed"},
        {"code 1", code(1), "InternalError: Proxy error", "InternalError: Proxy error"},
        {"code 2", code(2), "Io: x", "Io: x"},
        {"code 3", code(3), "InvalidKey: Invalid key.", "InvalidKey: Invalid key."},
        {"code 4", code(4), "InvalidArgument: x", "InvalidArgument: x"},
        {"code 5", code(5), "InvalidStateWithError: x", "InvalidStateWithError: x"},
        {"code 6", code(6), "Unauthorized: x", "Unauthorized: x"},
        {"code 7", code(7), "Epoch: x", "Epoch: x"},
        {"code 0", code(0), "Unknown: x", "Unknown: x"},
        {"code 8", code(8, "bye"), "TerminateClient: bye", "TerminateClient: bye"},
        {"older server", older, "ClientVersion: Incompatible client version.",
         "ClientVersion: Incompatible client version."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Script(c.script);
        EXPECT_EQ(lockOutcome(), c.lock);
        Script(c.script);
        EXPECT_EQ(listOutcome(), c.list);
    }
    EXPECT_EQ(GetTerminationReason(), "bye");
    // The hub's table took the lock of the answer without payload; the lock is its owner's again.
    EXPECT_EQ(lockOutcome(), "granted");
    EXPECT_EQ(listOutcome(), "1 listed");

    // A stalled hub: the limit set meanwhile ends the waiting calls.
    LockingScript withhold;
    withhold.withhold = true;
    Script(withhold);
    Script(withhold);
    auto stalledLock = StartLock(proxy, Exclusive(7, "a", "a"));
    auto stalledList = ExternAsync(MessagePriority::Normal, proxy, &KeyRangeLockingBase::ListRangeLocks);
    ASSERT_TRUE(WaitUntil([&] { return Withheld() == 2; }));
    ExternCall(MessagePriority::Normal, proxy, &TimeoutMonitor::SetTimeoutLimit, std::chrono::milliseconds(0));
    const std::string timedOut = "Timeout: KeyRangeLockingProxy: Call to the Nimbrel Volmarks service timed out.";
    EXPECT_EQ(Outcome([&] { return Granted(stalledLock.get()); }), timedOut);
    EXPECT_EQ(Outcome([&] { return std::to_string(stalledList.get().size()); }), timedOut);
    ExternCall(MessagePriority::Normal, proxy, &TimeoutMonitor::SetTimeoutLimit, std::chrono::milliseconds(3600000));

    // The heartbeat drops while calls wait: they fail; while it is down, Lock refuses, listing is refused by
    // the proxy base, and the unlocks and the renewal send nothing.
    Script(withhold);
    Script(withhold);
    stalledLock = StartLock(proxy, Exclusive(7, "a", "a"));
    stalledList = ExternAsync(MessagePriority::Normal, proxy, &KeyRangeLockingBase::ListRangeLocks);
    ASSERT_TRUE(WaitUntil([&] { return Withheld() == 4; }));
    SetConnected(false);
    EXPECT_EQ(Outcome([&] { return Granted(stalledLock.get()); }), LOST);
    EXPECT_EQ(Outcome([&] { return std::to_string(stalledList.get().size()); }), LOST);
    EXPECT_EQ(lockOutcome(), "Transport: Transport failure.");
    EXPECT_EQ(listOutcome(), LOST);
    const size_t before = Requests().size();
    ExternCall(MessagePriority::Normal, proxy, &KeyRangeLockingBase::RenewLock, NodeId(7));
    ExternCall(MessagePriority::Normal, proxy, &KeyRangeLockingBase::UnlockAllLocksHeldByNode, NodeId(7));
    ExternCall(MessagePriority::Normal, proxy, &KeyRangeLockingBase::UnlockAllLocksWithLockId, Owner{NodeId(7), 0});
    ExternCall(MessagePriority::Normal, proxy, &KeyRangeLockingBase::UnlockRange,
               std::vector<UnlockRangeParams>{UnlockRangeParams(Owner{NodeId(7), 0}, Key("a"), Key("a"))});
    SetConnected(true);
    // Requests travel in order on the one connection: the listing comes after anything the calls above sent.
    EXPECT_EQ(listOutcome(), "1 listed");
    EXPECT_EQ(Requests().size(), before + 1);
    EXPECT_EQ(HeldOwners(), "7/0");
    EXPECT_EQ(ExternCall(MessagePriority::Normal, hub.GetLockingService(), &LockingServiceControl::ReleaseWithheld), 4);

    // Stopped with calls pending: each ends with ActorStoppedException.
    Script(withhold);
    Script(withhold);
    stalledLock = StartLock(proxy, Exclusive(7, "a", "a"));
    stalledList = ExternAsync(MessagePriority::Normal, proxy, &KeyRangeLockingBase::ListRangeLocks);
    ASSERT_TRUE(WaitUntil([&] { return Withheld() == 2; }));
    client.StopActor(proxy, 30);
    EXPECT_EQ(Outcome([&] { return Granted(stalledLock.get()); }), "ActorStopped");
    EXPECT_EQ(Outcome([&] { return std::to_string(stalledList.get().size()); }), "ActorStopped");
}

TEST_F(LockingProxyTest, LockAsksEvery50MsUntilItsWaitEnds)
{
    ActorRef proxy = MakeProxy(clock);
    ASSERT_EQ(Granted(Lock(proxy, Exclusive(1, "a", "z"))), "granted");
    const auto start = clock->Now();
    EXPECT_EQ(Granted(Lock(proxy, Exclusive(2, "m", "m", std::chrono::seconds(1)))), "not granted");
    const auto attempts = Requests(KeyRangeLockingRequestMsg::LOCK);
    ASSERT_GE(attempts.size(), 3u);
    ASSERT_LE(attempts.size(), 22u);
    for (size_t i = 2; i < attempts.size(); ++i)
        EXPECT_GE(attempts[i].at - attempts[i - 1].at, std::chrono::milliseconds(50)) << "attempt " << i;
    EXPECT_LE(attempts.back().at - start, std::chrono::seconds(1)) << "no attempt after the deadline";
    EXPECT_GT(attempts.back().at - start, std::chrono::milliseconds(950)) << "asks until less than 50 ms are left";
    for (const auto pause : clock->Pauses())
        EXPECT_EQ(pause, std::chrono::milliseconds(50));

    // Released while the request waits, the lock is granted at the next attempt.
    clock->HoldAt(static_cast<int>(clock->Pauses().size()) + 2);
    auto waiting = StartLock(proxy, Exclusive(2, "m", "m", std::chrono::seconds(5)));
    ASSERT_TRUE(clock->WaitHeld());
    ExternCall(MessagePriority::Normal, proxy, &KeyRangeLockingBase::UnlockAllLocksHeldByNode, NodeId(1));
    ASSERT_TRUE(WaitUntil([&] { return HeldOwners().empty(); }));
    const size_t asked = Requests(KeyRangeLockingRequestMsg::LOCK).size();
    clock->Release();
    EXPECT_EQ(Granted(waiting.get()), "granted");
    EXPECT_EQ(Requests(KeyRangeLockingRequestMsg::LOCK).size(), asked + 1);
    EXPECT_EQ(HeldOwners(), "2/0");
}

TEST_F(LockingProxyTest, PausedLockEndsWithTheStopOrTheHeartbeat)
{
    struct Case
    {
        std::string name;
        bool stop;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {"proxy stopped during the pause", true, "not granted"},
        {"heartbeat lost during the pause", false, LOST},
    };
    int round = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto waits = std::make_shared<ManualClock>();
        ActorRef proxy = MakeProxy(waits, "KeyRangeLockingProxy" + std::to_string(++round));
        ASSERT_EQ(Granted(Lock(proxy, Exclusive(1, "a", "z"))), "granted");
        waits->HoldAt(1);
        const size_t before = Requests(KeyRangeLockingRequestMsg::LOCK).size();
        auto waiting = StartLock(proxy, Exclusive(2, "m", "m", std::chrono::seconds(5)));
        ASSERT_TRUE(waits->WaitHeld());
        if (c.stop)
        {
            client.StopActor(proxy, 30);
        }
        else
        {
            SetConnected(false);
            // Served after the heartbeat change: the proxy knows the hub is gone before the pause ends.
            EXPECT_EQ(Outcome([&] { return std::to_string(List(proxy).size()); }), LOST);
            waits->Release();
        }
        EXPECT_EQ(Outcome([&] { return Granted(waiting.get()); }), c.outcome);
        EXPECT_EQ(Requests(KeyRangeLockingRequestMsg::LOCK).size(), before + 1) << "nothing asked after the pause";
        SetConnected(true);
        if (!c.stop)
            client.StopActor(proxy, 30);
    }
}
} // namespace
