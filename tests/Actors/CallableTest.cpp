#include <gtest/gtest.h>

#include <atomic>

#include "ActorTestUtils.h"
#include "Actors/ActorStoppedException.h"
#include "Actors/BlockingCallException.h"
#include "Actors/NotificationEvent.h"
#include "TestSupport/GateActor.h"

namespace
{
class ServiceBase
{
public:
    virtual ~ServiceBase() = default;
    virtual int Echo(int value) = 0;
    virtual void Throw(int kind) = 0;
    virtual int State() const = 0;
};

class UnservedBase
{
public:
    virtual ~UnservedBase() = default;
    virtual void Nothing() = 0;
};

class ServiceActor : public CallableActor<ServiceBase>
{
public:
    int Echo(int value) override { return value; }
    void Throw(int kind) override
    {
        if (kind == 0)
            VELOR_THROW(InvalidArgumentException("bad input"), kind);
        if (kind == 1)
            throw std::runtime_error("plain");
        throw 42;
    }
    int State() const override
    {
        return static_cast<int>(GetCurrentPriority()) * 10 + (GetCurrentCancelContext() ? 1 : 0);
    }
};

class PlainForwarder : public Actor
{
public:
    std::function<void()> onReceive;
    void OnReceive(std::unique_ptr<Message>) override { onReceive(); }
};

class CallableTest : public ::testing::Test
{
protected:
    ActorSystem system;
};
} // namespace

TEST_F(CallableTest, ResultsAndErrorsReachTheCaller)
{
    auto service = system.CreateActorOf("Service", [] { return new ServiceActor(); });
    EXPECT_EQ(ExternCall(MessagePriority::Normal, service, &ServiceBase::Echo, 7), 7);
    EXPECT_EQ(ExternCall(MessagePriority::High, service, &ServiceBase::State), 51);

    try
    {
        ExternCall(MessagePriority::Normal, service, &ServiceBase::Throw, 0);
        FAIL();
    }
    catch (const InvalidArgumentException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "bad input");
        EXPECT_EQ(GetExceptionWrapper(e).GetArguments(), std::vector<std::string>{"0"});
    }
    try
    {
        ExternCall(MessagePriority::Normal, service, &ServiceBase::Throw, 1);
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "plain");
    }
    try
    {
        ExternCall(MessagePriority::Normal, service, &ServiceBase::Throw, 2);
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "Unknown non-standard error occurred.");
    }
    try
    {
        ExternCall(MessagePriority::Normal, service, &UnservedBase::Nothing);
        FAIL();
    }
    catch (const NotImplementedException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "This operation is not implemented.");
    }
    // Inside an actor, after a call: the per-call state is back to its rest values.
    auto script = system.CreateActorOf("Script", [] { return new ScriptActor(); });
    RunOn(script,
          [&](ScriptActor& self)
          {
              EXPECT_EQ(self.Await(MessagePriority::Normal, service, &ServiceBase::Echo, 5), 5);
              EXPECT_THROW(self.Await(MessagePriority::Normal, service, &ServiceBase::Throw, 0),
                           InvalidArgumentException);
              EXPECT_EQ(SmartAwait(MessagePriority::Normal, service, &ServiceBase::Echo, 6), 6);
          });
    EXPECT_EQ(SmartAwait(MessagePriority::Normal, service, &ServiceBase::Echo, 8), 8);
    SmartAsync(MessagePriority::Normal, service, &ServiceBase::Throw, 0);
}

TEST_F(CallableTest, BlockingCallsFromRuntimeThreadsAreRefused)
{
    auto service = system.CreateActorOf("Service", [] { return new ServiceActor(); });
    auto script = system.CreateActorOf("Script", [] { return new ScriptActor(); });
    RunOn(script,
          [&](ScriptActor&) {
              EXPECT_THROW(ExternCall(MessagePriority::Normal, service, &ServiceBase::Echo, 1), BlockingCallException);
          });
    std::promise<bool> refused;
    auto plain = system.CreateActorOf("Plain",
                                      [&]
                                      {
                                          auto* actor = new PlainForwarder();
                                          actor->onReceive = [&]
                                          {
                                              try
                                              {
                                                  ExternCall(MessagePriority::Normal, service, &ServiceBase::Echo, 1);
                                                  refused.set_value(false);
                                              }
                                              catch (const BlockingCallException&)
                                              {
                                                  refused.set_value(true);
                                              }
                                          };
                                          return actor;
                                      });
    plain->Tell(std::make_unique<Message>());
    EXPECT_TRUE(refused.get_future().get());
}

TEST_F(CallableTest, AwaitLeavesTheHostFree)
{
    auto gate = system.CreateActorOf("Gate", [] { return new GateActor(); });
    auto script = system.CreateActorOf("Script", [] { return new ScriptActor(); });
    std::future<void> waiting =
        StartOn(script, [&](ScriptActor& self)
                { EXPECT_EQ(self.Await(MessagePriority::Normal, gate, &GateBase::Wait, 3), 3); });
    // The script actor serves a second call while the first is suspended.
    RunOn(script, [](ScriptActor&) {});
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    ExternCall(MessagePriority::Normal, gate, &GateBase::Open);
    waiting.get();
}

TEST_F(CallableTest, CallsWaitForTheRunningState)
{
    auto gate = system.CreateActorOf("Gate", [] { return new GateActor(); });
    std::atomic<bool> started{false};
    std::atomic<int> selfCallResult{0};
    auto starting = system.CreateActorOf("Starting",
                                         [&]
                                         {
                                             auto* actor = new ScriptActor();
                                             actor->onStart = [&](ScriptActor& self)
                                             {
                                                 // A call the actor makes to itself runs at once, even while it is
                                                 // STARTING.
                                                 selfCallResult = self.Await(
                                                     MessagePriority::Normal, self.GetSelf(), &ScriptBase::Compute,
                                                     std::function<int(ScriptActor&)>([](ScriptActor&) { return 9; }));
                                                 self.Await(MessagePriority::Normal, gate, &GateBase::Wait, 0);
                                                 started = true;
                                             };
                                             return actor;
                                         });
    std::future<void> call = StartOn(starting,
                                     [&](ScriptActor& self)
                                     {
                                         EXPECT_TRUE(started.load());
                                         EXPECT_EQ(self.GetHost()->GetState(), ActorState::RUNNING);
                                     });
    EXPECT_TRUE(WaitUntil([&] { return selfCallResult.load() == 9; }));
    EXPECT_EQ(call.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    ExternCall(MessagePriority::Normal, gate, &GateBase::Open);
    call.get();
}

namespace
{
// Opens the gate when told an OpenGate message: plain messages are handled at once while the actor starts,
// so the gate opens only after every call told before it has been taken in.
struct OpenGate : Message
{
};

class OpeningScriptActor : public ScriptActor
{
public:
    explicit OpeningScriptActor(ActorRef gate) : m_gate(std::move(gate)) {}
    void OnReceive(std::unique_ptr<Message> message) override
    {
        if (dynamic_cast<OpenGate*>(message.get()))
            Async(MessagePriority::Normal, m_gate, &GateBase::Open);
        else
            ScriptActor::OnReceive(std::move(message));
    }

private:
    ActorRef m_gate;
};
} // namespace

TEST_F(CallableTest, CallsHeldByTheStartRunInTheOrderTheyArrived)
{
    // Calls 0-2 arrive while OnStart is suspended; 3-5 reach the mailbox while the last part of OnStart runs,
    // before 0-2 are woken; 6 comes after the start. All of them run in the order they were sent.
    auto gate = system.CreateActorOf("Gate", [] { return new GateActor(); });
    std::promise<void> finishing;
    std::promise<void> lateSent;
    std::shared_future<void> lateSentFuture = lateSent.get_future().share();
    auto starting = system.CreateActorOf("Starting",
                                         [&]
                                         {
                                             auto* actor = new OpeningScriptActor(gate);
                                             actor->onStart = [&, lateSentFuture](ScriptActor& self)
                                             {
                                                 self.Await(MessagePriority::Normal, gate, &GateBase::Wait, 0);
                                                 finishing.set_value();
                                                 lateSentFuture.wait();
                                             };
                                             return actor;
                                         });
    std::mutex mutex;
    std::vector<int> order;
    auto record = [&](int index)
    {
        return std::function<void(ScriptActor&)>(
            [&, index](ScriptActor&)
            {
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back(index);
            });
    };
    std::vector<std::future<void>> calls;
    for (int i = 0; i < 3; ++i)
        calls.push_back(ExternAsync(MessagePriority::Normal, starting, &ScriptBase::Run, record(i)));
    starting->Tell(std::make_unique<OpenGate>());
    finishing.get_future().wait();
    for (int i = 3; i < 6; ++i)
        calls.push_back(ExternAsync(MessagePriority::Normal, starting, &ScriptBase::Run, record(i)));
    lateSent.set_value();
    calls.push_back(ExternAsync(MessagePriority::Normal, starting, &ScriptBase::Run, record(6)));
    for (auto& call : calls)
        call.get();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

TEST_F(CallableTest, FailedStartRejectsWaitingCalls)
{
    auto gate = system.CreateActorOf("Gate", [] { return new GateActor(); });
    auto failing = system.CreateActorOf("Failing",
                                        [&]
                                        {
                                            auto* actor = new ScriptActor();
                                            actor->onStart = [&](ScriptActor& self)
                                            {
                                                self.Await(MessagePriority::Normal, gate, &GateBase::Wait, 0);
                                                VELOR_THROW(InvalidStateException("start failed"));
                                            };
                                            return actor;
                                        });
    std::future<void> call = StartOn(failing, [](ScriptActor&) {});
    ExternCall(MessagePriority::Normal, gate, &GateBase::Open);
    EXPECT_THROW(call.get(), ActorStoppedException);
    EXPECT_TRUE(WaitUntil([&] { return system.GetActorFor("Failing") == nullptr; }));
}

TEST_F(CallableTest, CancelRunsTheHandlerOnce)
{
    auto gate = system.CreateActorOf("Gate", [] { return new GateActor(); });
    auto worker = system.CreateActorOf("Worker", [] { return new ScriptActor(); });
    auto script = system.CreateActorOf("Script", [] { return new ScriptActor(); });
    std::atomic<int> handlerRuns{0};
    std::atomic<bool> sawCancelled{false};
    std::atomic<bool> installed{false};
    RunOn(script,
          [&](ScriptActor& self)
          {
              auto future = self.Async(MessagePriority::Normal, worker, &ScriptBase::Run,
                                       std::function<void(ScriptActor&)>(
                                           [&](ScriptActor& me)
                                           {
                                               me.GetCurrentCancelContext()->onCancel = [&] { ++handlerRuns; };
                                               installed = true;
                                               me.Await(MessagePriority::Normal, gate, &GateBase::Wait, 0);
                                               sawCancelled = me.GetCurrentCancelContext()->cancelled;
                                           }));
              // Let the call start and install its handler before cancelling twice.
              while (!installed)
                  self.AwaitFor(1);
              future->Cancel();
              future->Cancel();
              while (!sawCancelled && handlerRuns == 0)
                  self.AwaitFor(1);
              ExternAsync(MessagePriority::Normal, gate, &GateBase::Open);
              self.Await(future);
              // A cancellation after the answer changes nothing.
              future->Cancel();
          });
    EXPECT_EQ(handlerRuns.load(), 1);
    EXPECT_TRUE(sawCancelled.load());
}

namespace
{
class ExtraBase
{
public:
    virtual ~ExtraBase() = default;
    virtual int Twice(int value) = 0;
};

// Chains its own table (ExtraBase) before ServiceActor's.
class DerivedServiceActor : public CallableActor<ServiceActor, ExtraBase>
{
public:
    explicit DerivedServiceActor(int offset) : m_offset(offset) {}
    int Twice(int value) override { return 2 * value + m_offset; }

private:
    int m_offset;
};
} // namespace

TEST_F(CallableTest, ChainedActorServesItsOwnInterfacesThenItsBases)
{
    auto derived = system.CreateActorOf("Derived", [] { return new DerivedServiceActor(1); });
    EXPECT_EQ(ExternCall(MessagePriority::Normal, derived, &ExtraBase::Twice, 5), 11);
    EXPECT_EQ(ExternCall(MessagePriority::Normal, derived, &ServiceBase::Echo, 7), 7);
    EXPECT_EQ(ExternCall(MessagePriority::High, derived, &ServiceBase::State), 51);
    EXPECT_THROW(ExternCall(MessagePriority::Normal, derived, &UnservedBase::Nothing), NotImplementedException);
}
