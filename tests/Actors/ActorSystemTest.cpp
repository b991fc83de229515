#include <gtest/gtest.h>

#include "ActorTestUtils.h"
#include "Actors/ActorHost.h"
#include "Actors/ActorStoppedException.h"
#include "Actors/Dispatcher.h"
#include "Actors/LocalActorRef.h"
#include "Actors/PriorityMailbox.h"
#include "Common/Profile/ProfileManager.h"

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
        system.CreateActorOf("2",
                             [&]
                             {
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

        auto callableFails = system.CreateActorOf("CallableFailsStop",
                                                  []
                                                  {
                                                      auto* actor = new ScriptActor();
                                                      actor->onStop = [](ScriptActor&)
                                                      { VELOR_THROW(InvalidStateException("cannot stop")); };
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

namespace
{
class ParentActor : public ScriptActor
{
public:
    void OnChildStopped(const std::string& name) override
    {
        reports.push_back(name);
        ScriptActor::OnChildStopped(name);
    }
    std::vector<std::string> reports;
};
} // namespace

TEST(ActorSystemTest, ChildrenStopBeforeTheirParent)
{
    ActorSystem system;
    ParentActor* parentActor = nullptr;
    auto parent = system.CreateActorOf("Parent",
                                       [&]
                                       {
                                           parentActor = new ParentActor();
                                           return parentActor;
                                       });
    ActorRef first, second;
    RunOn(parent,
          [&](ScriptActor& self)
          {
              first = self.CreateChild("First", [] { return new ScriptActor(); });
              second = self.CreateChild("Second", [] { return new ScriptActor(); });
              bool built = false;
              EXPECT_THROW(self.CreateChild("First",
                                            [&]
                                            {
                                                built = true;
                                                return new ScriptActor();
                                            }),
                           InvalidArgumentException);
              EXPECT_FALSE(built);
          });
    // A child that stops on its own only leaves the map.
    system.StopActor(first, 10);
    EXPECT_TRUE(WaitUntil([&] { return first->GetState() == ActorState::STOPPED; }));
    // The child reports its stop to the parent by a message after its state reads stopped: wait for it.
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            size_t children = 0;
            RunOn(parent, [&](ScriptActor& self) { children = self.GetChildren().size(); });
            return children == 1;
        }));
    EXPECT_EQ(parent->GetState(), ActorState::RUNNING);

    system.StopActor(parent, 10);
    EXPECT_EQ(second->GetState(), ActorState::STOPPED);
    EXPECT_EQ(parent->GetState(), ActorState::STOPPED);
    EXPECT_EQ(parentActor->reports, (std::vector<std::string>{"First", "Second"}));
}

TEST(ActorSystemTest, DeliverRunsOnTheCallingThread)
{
    class Recorder : public Actor
    {
    public:
        explicit Recorder(std::thread::id* where) : m_where(where) {}
        void OnReceive(std::unique_ptr<Message>) override { *m_where = std::this_thread::get_id(); }

    private:
        std::thread::id* m_where;
    };
    ActorSystem system;
    std::thread::id where;
    auto actor = system.CreateActorOf("Recorder", [&] { return new Recorder(&where); });
    auto* local = static_cast<LocalActorRef*>(actor.get());
    // Running, and its worker done with the start message: a mailbox still scheduled there would take the
    // delivered message on the worker.
    EXPECT_TRUE(WaitUntil(
        [&] {
            return actor->GetState() == ActorState::RUNNING &&
                   local->GetHost()->GetMailbox()->ScheduledFlag().load() == 0;
        }));
    local->GetHost()->Deliver(std::make_unique<Message>());
    EXPECT_EQ(where, std::this_thread::get_id());
}

// Another thread may find an actor by name the moment it is registered and tell it something at once (a
// metadata store that starts beside its session registers with the session as soon as it finds it). The
// start is queued before the name resolves, so such a message comes after the start instead of reaching
// an actor that has not started, which would take it for a dead letter (and reject a query with
// ActorStoppedException). The mailbox here looks the name up at each push.
TEST(ActorSystemTest, AnActorsStartIsQueuedBeforeItsNameResolves)
{
    struct Pushes
    {
        std::mutex mutex;
        std::vector<std::string> seen;
    };
    class LookingMailbox : public PriorityMailbox
    {
    public:
        LookingMailbox(ActorSystem* system, Pushes* pushes) : m_system(system), m_pushes(pushes) {}
        void PushMessage(std::unique_ptr<Message> message) override
        {
            const bool start = dynamic_cast<StartMessage*>(message.get()) != nullptr;
            const bool found = m_system->GetActorFor("Looked") != nullptr;
            {
                std::lock_guard lock(m_pushes->mutex);
                m_pushes->seen.push_back(std::string(start ? "start" : "other") + (found ? " found" : " not found"));
            }
            PriorityMailbox::PushMessage(std::move(message));
        }

    private:
        ActorSystem* m_system;
        Pushes* m_pushes;
    };
    // The default dispatcher's threads, with the looking mailbox; it outlives the system, whose hosts use it.
    class LookingDispatcher : public Dispatcher
    {
    public:
        explicit LookingDispatcher(Pushes* pushes) : m_pushes(pushes) {}
        void Schedule(std::shared_ptr<MessageInvoker> invoker, ActorHostBase* sender) override
        {
            system->GetDefaultDispatcher()->Schedule(std::move(invoker), sender);
        }
        void Deliver(std::shared_ptr<MessageInvoker> invoker) override
        {
            system->GetDefaultDispatcher()->Deliver(std::move(invoker));
        }
        std::unique_ptr<Mailbox> CreateMailbox() override { return std::make_unique<LookingMailbox>(system, m_pushes); }

        ActorSystem* system = nullptr;

    private:
        Pushes* m_pushes;
    };
    Pushes pushes;
    LookingDispatcher dispatcher(&pushes);
    ActorSystem system;
    dispatcher.system = &system;
    {
        auto actor = system.CreateActorOf(&dispatcher, "Looked", [] { return new ScriptActor(); });
        // Told as soon as the name resolves: served by the started actor.
        RunOn(system.GetActorFor("Looked"), [](ScriptActor&) {});
        system.StopActor(actor, 10);
    }
    system.Destroy(10);
    std::lock_guard lock(pushes.mutex);
    ASSERT_GE(pushes.seen.size(), 2u);
    EXPECT_EQ(pushes.seen[0], "start not found");
    EXPECT_EQ(pushes.seen[1], "other found");
}

TEST(ActorSystemTest, HostNamesLoggersAndProfilers)
{
    ActorSystem system;
    auto actor = system.CreateActorOf("abc/def/Store", [] { return new PlainActor(); });
    auto& host = *static_cast<LocalActorRef*>(actor.get())->GetHost();
    EXPECT_EQ(host.GetName(), "abc/def/Store");
    EXPECT_EQ(host.GetLogger().GetName(), "Store");
    EXPECT_EQ(Singleton<ProfileManager>::Instance().GetProfilers("Store  OnReceive").size(), 1u);
    EXPECT_EQ(ActorHost::ShortName("Plain"), "Plain");
}
