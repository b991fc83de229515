// Actor faces under each call policy and calling context: answers, arguments, priorities, failures and a
// stopped target, all through one face of two interfaces.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ActorTestUtils.h"
#include "Actors/ActorFace.h"
#include "Actors/ActorStoppedException.h"
#include "Actors/BlockingCallException.h"
#include "Common/Exception/CommonExceptions.h"
#include "TestSupport/ThrownMessage.h"

namespace
{
class CounterBase
{
public:
    virtual ~CounterBase() = default;
    virtual int Add(int delta) = 0;
    // The priority of the message running the call.
    virtual MessagePriority Priority() const = 0;
    virtual void Fail(int kind) = 0;
};

class NamesBase
{
public:
    virtual ~NamesBase() = default;
    virtual std::string Name(std::unique_ptr<std::string> suffix) = 0;
};
} // namespace

template <class Face> class ActorFaceOf<CounterBase, Face> : public ActorFaceForwarder<CounterBase, Face>
{
public:
    int Add(int delta) override { return this->Forward(&CounterBase::Add, delta); }
    MessagePriority Priority() const override { return this->Forward(&CounterBase::Priority); }
    void Fail(int kind) override { return this->Forward(&CounterBase::Fail, kind); }
};

template <class Face> class ActorFaceOf<NamesBase, Face> : public ActorFaceForwarder<NamesBase, Face>
{
public:
    std::string Name(std::unique_ptr<std::string> suffix) override
    {
        return this->Forward(&NamesBase::Name, std::move(suffix));
    }
};

namespace
{
class CounterActor : public CallableActor<CounterBase, NamesBase>
{
public:
    int Add(int delta) override { return m_total += delta; }
    MessagePriority Priority() const override { return GetCurrentPriority(); }
    void Fail(int kind) override
    {
        if (kind == 0)
            VELOR_THROW(InvalidArgumentException("bad input"), kind);
        throw std::runtime_error("plain");
    }
    std::string Name(std::unique_ptr<std::string> suffix) override { return "counter-" + *suffix; }

private:
    int m_total = 0;
};

// The face under test, seen through both of its interfaces.
struct Faces
{
    std::shared_ptr<CounterBase> counter;
    NamesBase& Names() const { return dynamic_cast<NamesBase&>(*counter); }
};

template <class Face, class... PolicyArgs> Faces Make(const ActorRef& target, PolicyArgs&&... policyArgs)
{
    return Faces{std::make_shared<Face>(target, std::forward<PolicyArgs>(policyArgs)...)};
}

using Blocking = ActorFace<BlockingCall, CounterBase, NamesBase>;
using Smart = ActorFace<SmartAwaitCall, CounterBase, NamesBase>;
using Awaiting = ActorFace<AwaitCall, CounterBase, NamesBase>;

struct FaceCase
{
    const char* name;
    // Where the calls run: on the test thread, or on a script actor's coroutine whose message has this
    // priority.
    bool fromActor;
    MessagePriority scriptPriority;
    // Builds the face; `caller` is the script actor (null on the test thread).
    std::function<Faces(const ActorRef& target, const ResumableActor* caller)> make;
    MessagePriority seenByTarget;
};

const std::vector<FaceCase>& Cases()
{
    static const std::vector<FaceCase> cases = {
        {"BlockingFromAThread", false, MessagePriority::Normal,
         [](const ActorRef& t, const ResumableActor*) { return Make<Blocking>(t, MessagePriority::High); },
         MessagePriority::High},
        {"SmartAwaitFromAThread", false, MessagePriority::Normal,
         [](const ActorRef& t, const ResumableActor*) { return Make<Smart>(t, MessagePriority::Low); },
         MessagePriority::Low},
        {"SmartAwaitFromAnActor", true, MessagePriority::Normal,
         [](const ActorRef& t, const ResumableActor*) { return Make<Smart>(t, MessagePriority::High); },
         MessagePriority::High},
        {"AwaitOnTheRunningActor", true, MessagePriority::High,
         [](const ActorRef& t, const ResumableActor*) { return Make<Awaiting>(t); }, MessagePriority::Normal},
        {"AwaitOnTheGivenAwaiter", true, MessagePriority::Normal,
         [](const ActorRef& t, const ResumableActor* caller)
         { return Make<Awaiting>(t, caller, MessagePriority::Low); },
         MessagePriority::Low},
        {"AwaitAtTheAwaitersPriority", true, MessagePriority::High,
         [](const ActorRef& t, const ResumableActor* caller)
         { return Make<Awaiting>(t, AwaitCall::AtAwaiterPriority(caller)); },
         MessagePriority::High},
    };
    return cases;
}

class ActorFaceTest : public ::testing::TestWithParam<FaceCase>
{
protected:
    // Runs `calls` where the case says, with a face built there.
    void Run(const std::function<void(const Faces&)>& calls)
    {
        const FaceCase& c = GetParam();
        if (!c.fromActor)
        {
            calls(c.make(target, nullptr));
            return;
        }
        ExternCall(c.scriptPriority, script, &ScriptBase::Run,
                   std::function<void(ScriptActor&)>([&](ScriptActor& self) { calls(c.make(target, &self)); }));
    }

    ActorSystem system;
    ActorRef target = system.CreateActorOf("Counter", [] { return new CounterActor(); });
    ActorRef script = system.CreateActorOf("Script", [] { return new ScriptActor(); });
};

TEST_P(ActorFaceTest, AnswersArgumentsAndPriorityReachTheCaller)
{
    Run(
        [&](const Faces& faces)
        {
            EXPECT_EQ(faces.counter->Add(2), 2);
            EXPECT_EQ(faces.counter->Add(3), 5);
            EXPECT_EQ(faces.Names().Name(std::make_unique<std::string>("x")), "counter-x");
            EXPECT_EQ(faces.counter->Priority(), GetParam().seenByTarget);
        });
}

TEST_P(ActorFaceTest, ExceptionsOfTheTargetReachTheCallerUnchanged)
{
    Run(
        [&](const Faces& faces)
        {
            try
            {
                faces.counter->Fail(0);
                ADD_FAILURE() << "nothing thrown";
            }
            catch (const InvalidArgumentException& e)
            {
                EXPECT_STREQ(GetExceptionInnerWhat(e), "bad input");
                EXPECT_EQ(GetExceptionWrapper(e).GetArguments(), std::vector<std::string>{"0"});
            }
            EXPECT_EQ(ThrownMessage([&] { faces.counter->Fail(1); }), "plain");
        });
}

TEST_P(ActorFaceTest, AStoppedTargetGivesActorStoppedException)
{
    system.StopActor(target, 10);
    Run([&](const Faces& faces) { EXPECT_THROW(faces.counter->Add(1), ActorStoppedException); });
}

INSTANTIATE_TEST_SUITE_P(Policies, ActorFaceTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FaceCase>& info) { return info.param.name; });

// What each policy refuses: a blocking call inside the runtime, an await with no resumable actor, and
// any call of a face without a target.
TEST(ActorFaceRefusalTest, EachPolicyRefusesWhereItCannotWait)
{
    ActorSystem system;
    ActorRef target = system.CreateActorOf("Counter", [] { return new CounterActor(); });
    ActorRef script = system.CreateActorOf("Script", [] { return new ScriptActor(); });

    Blocking blocking(target);
    RunOn(script, [&](ScriptActor&) { EXPECT_THROW(blocking.Add(1), BlockingCallException); });

    Awaiting awaiting(target);
    EXPECT_EQ(ThrownMessage([&] { awaiting.Add(1); }), "Async/Await call outside the context of a resumable actor.");

    Smart detached(nullptr);
    EXPECT_EQ(ThrownMessage([&] { detached.Add(1); }), "The actor face has no target.");
    EXPECT_EQ(ExternCall(MessagePriority::Normal, target, &CounterBase::Add, 0), 0); // nothing reached it
}

// A face that finds its target on first use, by name.
class NamedCounter : public ActorFace<BlockingCall, CounterBase>
{
public:
    NamedCounter(ActorSystem& system, std::string name) : ActorFace(nullptr), m_system(system), m_name(std::move(name))
    {
    }
    std::shared_ptr<ActorRefBase> GetTarget() const override { return m_system.GetActorFor(m_name); }

private:
    ActorSystem& m_system;
    std::string m_name;
};

TEST(ActorFaceRefusalTest, AFaceMayFindItsTargetLater)
{
    ActorSystem system;
    NamedCounter face(system, "Late");
    EXPECT_EQ(ThrownMessage([&] { face.Add(1); }), "The actor face has no target.");
    system.CreateActorOf("Late", [] { return new CounterActor(); });
    EXPECT_EQ(face.Add(4), 4);
}
} // namespace
