#include <gtest/gtest.h>

#include <csignal>

#include "ActorTestUtils.h"
#include "Actors/ActorStoppedException.h"
#include "Actors/NotificationEvent.h"
#include "Actors/ResumableActorHost.h"
#include "TestSupport/GateActor.h"
#include "TestSupport/LogCapture.h"

namespace
{
class ThrowingActor : public ResumableActor
{
public:
    explicit ThrowingActor(std::atomic<int>* received) : m_received(received) {}
    void OnReceive(std::unique_ptr<Message>) override
    {
        if (++*m_received == 1)
            throw std::runtime_error("first message fails");
    }

private:
    std::atomic<int>* m_received;
};

class ResumableTest : public ::testing::Test
{
protected:
    // Started before a test swaps a logger's channel: the start lines are written meanwhile.
    void SetUp() override
    {
        ASSERT_TRUE(WaitUntil(
            [&] { return gate->GetState() == ActorState::RUNNING && script->GetState() == ActorState::RUNNING; }));
    }

    ActorSystem system;
    ActorRef gate = system.CreateActorOf("Gate", [] { return new GateActor(); });
    ActorRef script = system.CreateActorOf("Script", [] { return new ScriptActor(); });
};
} // namespace

TEST_F(ResumableTest, AwaitAnyAndAll)
{
    RunOn(script,
          [&](ScriptActor& self)
          {
              FutureList none;
              EXPECT_EQ(self.AwaitAny(none.begin(), none.end()), nullptr);

              auto first = self.Async(MessagePriority::Normal, gate, &GateBase::Wait, 1);
              auto second = self.Async(MessagePriority::Normal, self.GetSelf(), &ScriptBase::Compute,
                                       std::function<int(ScriptActor&)>([](ScriptActor&) { return 2; }));
              self.Await(second);
              // The second is ready and delivered: returned without suspending.
              FutureList both{first, second};
              EXPECT_EQ(self.AwaitAny(both.begin(), both.end()), second);

              auto failing = self.Async(MessagePriority::Normal, gate, &GateBase::Wait, 3);
              auto late = self.Async(MessagePriority::Normal, gate, &GateBase::Wait, 4);
              ExternAsync(MessagePriority::Normal, gate, &GateBase::Open);
              FutureList all{first, failing, late};
              self.AwaitAll(all.begin(), all.end());
              for (const auto& future : all)
                  EXPECT_TRUE(future->IsReadyAndDelivered());
              EXPECT_EQ(first->Get(), 1);
              EXPECT_EQ(late->Get(), 4);
              self.AwaitAll(all.begin(), all.end());
          });
}

TEST_F(ResumableTest, AwaitAnyResumesOnce)
{
    RunOn(script,
          [&](ScriptActor& self)
          {
              auto quick = self.Async(MessagePriority::Normal, self.GetSelf(), &ScriptBase::Compute,
                                      std::function<int(ScriptActor&)>([](ScriptActor&) { return 1; }));
              auto slow = self.Async(MessagePriority::Normal, gate, &GateBase::Wait, 2);
              FutureList both{quick, slow};
              EXPECT_EQ(self.AwaitAny(both.begin(), both.end()), quick);
              ExternAsync(MessagePriority::Normal, gate, &GateBase::Open);
              // The second answer arrives later and resumes nothing; the call behind it ran to its end.
              EXPECT_EQ(self.Await(slow), 2);
          });
}

TEST_F(ResumableTest, AwaitForTravelsThroughTheMailbox)
{
    RunOn(script,
          [&](ScriptActor& self)
          {
              int value = 1;
              // Queued before the sleep's promise: it runs while the sleeper is suspended.
              self.Async(MessagePriority::Normal, self.GetSelf(), &ScriptBase::Run,
                         std::function<void(ScriptActor&)>([&](ScriptActor&) { value = 2; }));
              self.AwaitFor(0);
              EXPECT_EQ(value, 2);
          });
}

TEST_F(ResumableTest, FailuresAndUnhandledExceptions)
{
    RunOn(script,
          [&](ScriptActor& self)
          {
              auto waiting = self.Async(MessagePriority::Normal, gate, &GateBase::Wait, 1);
              ExternAsync(MessagePriority::Normal, gate, &GateBase::Fail);
              try
              {
                  self.Await(waiting);
                  FAIL();
              }
              catch (const InvalidStateException& e)
              {
                  EXPECT_STREQ(GetExceptionInnerWhat(e), "gate failed");
              }
          });
    LogCapture root("");
    std::atomic<int> received{0};
    auto throwing = system.CreateActorOf("Throwing", [&] { return new ThrowingActor(&received); });
    throwing->Tell(std::make_unique<Message>());
    throwing->Tell(std::make_unique<Message>());
    EXPECT_TRUE(WaitUntil([&] { return received == 2; }));
    // One record per line.
    EXPECT_EQ(root.Count("Unhandled exception in actor: Throwing", LogLevel::Fatal), 1u);
    EXPECT_EQ(root.Count(" - Exception message: first message fails", LogLevel::Fatal), 1u);
}

// Calls suspended when their actor stops end at once with ActorStoppedException, also those sleeping in
// AwaitFor, so stopping never waits for answers or timers.
TEST_F(ResumableTest, StoppingEndsSuspendedCalls)
{
    KillHookRecorder kills;
    auto sleeping = StartOn(script, [](ScriptActor& self) { self.AwaitFor(3600 * 1000); });
    auto waiting =
        StartOn(script, [&](ScriptActor& self) { self.Await(MessagePriority::Normal, gate, &GateBase::Wait, 1); });
    RunOn(script, [](ScriptActor&) {});
    system.StopActor(script, 30);
    EXPECT_THROW(sleeping.get(), ActorStoppedException);
    EXPECT_THROW(waiting.get(), ActorStoppedException);
    EXPECT_EQ(system.GetActorFor("Script"), nullptr);

    auto other = system.CreateActorOf("Other", [] { return new ScriptActor(); });
    auto longSleep = StartOn(other, [](ScriptActor& self) { self.AwaitFor(3600 * 1000); });
    system.Destroy(30);
    EXPECT_THROW(longSleep.get(), ActorStoppedException);
    EXPECT_TRUE(kills.Texts().empty());
}

TEST_F(ResumableTest, KillHookIsTheLastResort)
{
    KillHookRecorder kills;
    LogCapture log("ActorSystem");
    auto stuck = system.CreateActorOf("Stuck",
                                      [&]
                                      {
                                          auto* actor = new ScriptActor();
                                          // An OnStop that waits for ever: the one case a stop can still time out.
                                          actor->onStop = [&](ScriptActor& self)
                                          { self.Await(MessagePriority::Normal, gate, &GateBase::Wait, 0); };
                                          return actor;
                                      });
    system.StopActor(stuck, 1);
    ASSERT_EQ(kills.Texts().size(), 1u);
    EXPECT_EQ(kills.Texts()[0], "Forcefully terminating the process! Reason: Timeout while stopping Stuck actor.");
    EXPECT_EQ(log.Count("Forcefully terminating the process! Reason: Timeout while stopping Stuck actor."), 1u);
    ExternCall(MessagePriority::Normal, gate, &GateBase::Open);
    EXPECT_TRUE(system.WaitActorToStop(stuck, 30));
}

TEST_F(ResumableTest, StacksArePooledAndSuspendedCallsCounted)
{
    const int32_t before = StackContextPool::Instance().GetAllocated();
    EXPECT_GE(before, 128);
    RunOn(script,
          [&](ScriptActor& self)
          {
              std::vector<std::shared_ptr<Future<int>>> futures;
              for (int i = 0; i < 50; ++i)
                  futures.push_back(self.Async(MessagePriority::Normal, gate, &GateBase::Wait, i));
              ExternAsync(MessagePriority::Normal, gate, &GateBase::Open);
              self.AwaitAll(futures.begin(), futures.end());
              for (int i = 0; i < 50; ++i)
                  EXPECT_EQ(futures[i]->Get(), i);
          });
    // 50 parked calls of the gate used pooled stacks (the pool starts with 128).
    EXPECT_EQ(StackContextPool::Instance().GetAllocated(), before);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace
{
int Recurse(int depth)
{
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    return depth > 1000000 ? frame[0] : Recurse(depth + 1) + frame[0];
}
} // namespace

TEST(ResumableDeathTest, StackOverflowFaultsAtTheGuardPage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ActorSystem system;
            auto actor = system.CreateActorOf("Deep", [] { return new ScriptActor(); });
            RunOn(actor, [](ScriptActor&) { Recurse(0); });
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}
#endif

TEST_F(ResumableTest, ManySuspendedCallsAreReported)
{
    LogCapture log("Gate");
    std::vector<std::future<int>> calls;
    for (int i = 0; i < 1000; ++i)
        calls.push_back(ExternAsync(MessagePriority::Normal, gate, &GateBase::Wait, i));
    RunOn(script,
          [&](ScriptActor& self)
          {
              // The gate has parked every call once this round trip through it returns.
              self.Await(MessagePriority::Normal, gate, &GateBase::Open);
          });
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(calls[i].get(), i);
    EXPECT_EQ(log.Count("Gate has too many suspended calls: 1000", LogLevel::Warning), 1u);
    EXPECT_EQ(log.Count("has too many suspended calls: ", LogLevel::Warning), 1u);
}

// A call that suspends inside an exception handler finds its own exception when it resumes, whatever ran
// on the thread meanwhile and whichever worker resumes it: here a second call suspends inside a handler of
// its own before the first resumes and rethrows.
TEST_F(ResumableTest, AHandlerThatSuspendsKeepsItsOwnException)
{
    auto handle = [](ScriptActor& self, const ActorRef& gate, const std::string& text, std::promise<void>* suspending)
    {
        try
        {
            try
            {
                throw std::runtime_error(text);
            }
            catch (...)
            {
                auto waiting = self.Async(MessagePriority::Normal, gate, &GateBase::Wait, 1);
                if (suspending)
                    suspending->set_value();
                self.Await(waiting);
                EXPECT_NE(std::current_exception(), nullptr);
                EXPECT_EQ(std::uncaught_exceptions(), 0);
                throw;
            }
        }
        catch (const std::runtime_error& e)
        {
            return std::string(e.what());
        }
    };
    for (int round = 0; round < 20; ++round)
    {
        ActorRef firstGate = system.CreateActorOf("First" + std::to_string(round), [] { return new GateActor(); });
        ActorRef secondGate = system.CreateActorOf("Second" + std::to_string(round), [] { return new GateActor(); });
        std::string first, second;
        std::promise<void> secondSuspending;
        auto x = StartOn(script, [&](ScriptActor& self) { first = handle(self, firstGate, "first", nullptr); });
        auto y =
            StartOn(script, [&](ScriptActor& self) { second = handle(self, secondGate, "second", &secondSuspending); });
        // The script actor runs one call at a time: once the second call is about to suspend, the first
        // is suspended already and resumes only after the second has.
        secondSuspending.get_future().wait();
        ExternCall(MessagePriority::Normal, firstGate, &GateBase::Open);
        x.get();
        ExternCall(MessagePriority::Normal, secondGate, &GateBase::Open);
        y.get();
        EXPECT_EQ(first, "first") << "round " << round;
        EXPECT_EQ(second, "second") << "round " << round;
        system.StopActor(firstGate, 10);
        system.StopActor(secondGate, 10);
    }
}
