#include <gtest/gtest.h>

#include "ActorTestUtils.h"
#include "Actors/ActorStoppedException.h"
#include "Actors/LocalActorRef.h"

namespace
{
class PlainActor : public Actor
{
public:
    explicit PlainActor(std::vector<std::string>* log = nullptr, bool throwOnStart = false, bool throwOnStop = false)
        : m_log(log), m_throwOnStart(throwOnStart), m_throwOnStop(throwOnStop)
    {
    }
    void OnStart() override
    {
        if (m_throwOnStart)
            VELOR_THROW(InvalidStateException("cannot start"));
    }
    void OnStop() override
    {
        if (m_throwOnStop)
            VELOR_THROW(InvalidStateException("cannot stop"));
        Actor::OnStop();
    }

private:
    std::vector<std::string>* m_log;
    bool m_throwOnStart;
    bool m_throwOnStop;
};
} // namespace

TEST(ActorSystemTest, NamesRegistryAndLookup)
{
    ActorSystem system;
    auto first = system.CreateActorOf("", [] { return new PlainActor(); });
    auto second = system.CreateActorOf("", [] { return new PlainActor(); });
    EXPECT_EQ(first->GetName(), "1");
    EXPECT_EQ(second->GetName(), "2");
    bool built = false;
    try
    {
        system.CreateActorOf("2", [&] {
            built = true;
            return new PlainActor();
        });
        FAIL() << "duplicate accepted";
    }
    catch (const InvalidArgumentException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "Actor '2' already exists in the actor system.");
    }
    EXPECT_FALSE(built) << "a duplicate name must be refused before the actor is built";

    EXPECT_EQ(system.GetActorFor("WorkerPool"), system.GetWorkerPool());
    EXPECT_EQ(system.GetActorFor("/WorkerPool"), system.GetWorkerPool());
    EXPECT_EQ(system.GetActorFor("NeverRegistered"), nullptr);
    EXPECT_EQ(system.GetActorFor("actor.tcp://abc/abc/Store"), nullptr);

    system.StopActor(nullptr, 1);
    system.StopActor(first, 10);
    EXPECT_EQ(system.GetActorFor("1"), nullptr);
    EXPECT_EQ(first->GetState(), ActorState::STOPPED);
}

TEST(ActorSystemTest, DeadLettersRejectQueries)
{
    ActorSystem system;
    auto actor = system.CreateActorOf("Script", [] { return new ScriptActor(); });
    RunOn(actor, [](ScriptActor&) {});
    system.StopActor(actor, 10);
    EXPECT_THROW(RunOn(actor, [](ScriptActor&) {}), ActorStoppedException);
}

// An actor whose OnStart or OnStop throws still ends STOPPED and leaves the registry, so stopping the
// system does not run into the time-out.
TEST(ActorSystemTest, FailingStartOrStopStillEnds)
{
    KillHookRecorder kills;
    {
        ActorSystem system;
        auto failsStart = system.CreateActorOf("FailsStart", [] { return new PlainActor(nullptr, true, false); });
        EXPECT_TRUE(WaitUntil([&] { return system.GetActorFor("FailsStart") == nullptr; }));
        EXPECT_EQ(failsStart->GetState(), ActorState::STOPPED);

        auto failsStop = system.CreateActorOf("FailsStop", [] { return new PlainActor(nullptr, false, true); });
        system.StopActor(failsStop, 10);
        EXPECT_EQ(failsStop->GetState(), ActorState::STOPPED);
        EXPECT_EQ(system.GetActorFor("FailsStop"), nullptr);

        auto callableFails = system.CreateActorOf("CallableFailsStop", [] {
            auto* actor = new ScriptActor();
            actor->onStop = [](ScriptActor&) { VELOR_THROW(InvalidStateException("cannot stop")); };
            return actor;
        });
        RunOn(callableFails, [](ScriptActor&) {});
        system.StopActor(callableFails, 10);
        EXPECT_EQ(system.GetActorFor("CallableFailsStop"), nullptr);

        auto failsLater = system.CreateActorOf("FailsOnDestroy", [] { return new PlainActor(nullptr, false, true); });
        system.Destroy(10);
    }
    EXPECT_TRUE(kills.Texts().empty());
}

TEST(ActorSystemTest, DestroyTwiceAndEmpty)
{
    ActorSystem system;
    system.Destroy(5);
    system.Destroy(5);
    EXPECT_EQ(system.GetActorCount(), 0u);
    EXPECT_THROW(system.CreateActorOf("Late", [] { return new PlainActor(); }), InvalidStateException);
}
