#include <gtest/gtest.h>

#include "ActorTestUtils.h"
#include "Actors/ActorHost.h"
#include "Actors/ThreadPoolDispatcher.h"
#include "TestSupport/LogCapture.h"

namespace
{
class Scripted : public Actor
{
public:
    bool failStart = false;
    bool failStop = false;
    int starts = 0;
    void OnStart() override
    {
        ++starts;
        if (failStart)
            VELOR_THROW(InvalidStateException("start refused"));
    }
    void OnStop() override
    {
        if (failStop)
            VELOR_THROW(InvalidStateException("stop refused"));
        Actor::OnStop();
    }
};

// A host driven directly on the test thread, with its state settable.
class TestHost : public ActorHost
{
public:
    using ActorHost::ActorHost;
    using ActorHost::SetState;
};

enum class Event
{
    Start,
    Stop,
};

struct Case
{
    ActorState from;
    Event event;
    bool failing;
    ActorState to;
    std::string logged; // a text the host logs, empty for none at warning level and above
};
} // namespace

TEST(HostStatesTest, TransitionTable)
{
    ThreadPoolDispatcher dispatcher(1, ThreadingConfig{});
    const std::vector<Case> cases = {
        {ActorState::INITIAL, Event::Start, false, ActorState::RUNNING, ""},
        {ActorState::STOPPED, Event::Start, false, ActorState::RUNNING, ""},
        {ActorState::RUNNING, Event::Start, false, ActorState::RUNNING, ""},
        {ActorState::INITIAL, Event::Start, true, ActorState::STOPPED, "Actor a/b/States failed to start: "},
        {ActorState::STARTING, Event::Start, false, ActorState::STARTING,
         "Actor a/b/States can't be started because it's in state STARTING"},
        {ActorState::STOPPING, Event::Start, false, ActorState::STOPPING,
         "Actor a/b/States can't be started because it's in state STOPPING"},
        {ActorState::UNDEFINED, Event::Start, false, ActorState::UNDEFINED,
         "Actor a/b/States can't be started because it's in state UNDEFINED"},
        {ActorState::RUNNING, Event::Stop, false, ActorState::STOPPED, ""},
        {ActorState::STARTING, Event::Stop, false, ActorState::STOPPED, ""},
        {ActorState::RUNNING, Event::Stop, true, ActorState::STOPPED, "Actor a/b/States failed to stop: "},
        {ActorState::INITIAL, Event::Stop, false, ActorState::INITIAL, ""},
        {ActorState::STOPPED, Event::Stop, false, ActorState::STOPPED, ""},
        {ActorState::STOPPING, Event::Stop, false, ActorState::STOPPING,
         "Actor a/b/States can't be stopped because it's in state STOPPING"},
    };
    for (const Case& c : cases)
    {
        auto* actor = new Scripted();
        actor->failStart = c.failing && c.event == Event::Start;
        actor->failStop = c.failing && c.event == Event::Stop;
        auto host = std::make_shared<TestHost>(std::unique_ptr<Actor>(actor), &dispatcher, "a/b/States",
                                               std::weak_ptr<ActorRefBase>());
        host->SetState(c.from);
        LogCapture log("States", LogLevel::Warning);
        if (c.event == Event::Start)
            host->StartActor(std::make_unique<StartMessage>());
        else
            host->StopActor(std::make_unique<StopMessage>());
        EXPECT_EQ(host->GetState(), c.to) << static_cast<int>(c.from) << " " << static_cast<int>(c.event);
        if (c.logged.empty())
            EXPECT_TRUE(log.Records().empty()) << log.Records().front().text;
        else
            EXPECT_EQ(log.Count(c.logged), 1u) << c.logged;
    }
}

TEST(HostStatesTest, TextsOfMisuse)
{
    Scripted orphan;
    try
    {
        orphan.CreateChild("child", [] { return new Scripted(); });
        FAIL();
    }
    catch (const InvalidStateException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e),
                     "Cannot create a child actor if the parent does not exist in the actor system");
    }
    try
    {
        CurrentActor();
        FAIL();
    }
    catch (const InternalErrorException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "Async/Await call outside the context of a resumable actor.");
    }
}
