#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Actors/ActorEventHandler.h"
#include "Actors/ExternalQuery.h"
#include "Actors/MethodCallMessage.h"

namespace
{

struct CounterBase
{
    virtual ~CounterBase() = default;
    virtual void Add(const std::string& what, int n) = 0;
    virtual void Other(const std::string& what, int n) = 0;
};

// Stands in for an actor: runs every method call it is told on its own recorder, at once.
class RecordingRef : public ActorRefBase, public CounterBase
{
public:
    void Tell(std::unique_ptr<Message> message, ActorHostBase*) override
    {
        auto* query = dynamic_cast<ExternalQueryBase*>(message.get());
        ASSERT_NE(query, nullptr);
        std::unique_ptr<Message> question = query->GetQuestion();
        priorities.push_back(question->GetPriority());
        auto* call = dynamic_cast<MethodCall<CounterBase>*>(question.get());
        ASSERT_NE(call, nullptr);
        call->CallMethod(this);
    }
    std::string GetName() const override { return "Recorder"; }
    ActorState GetState() const override { return ActorState::RUNNING; }

    void Add(const std::string& what, int n) override { calls.push_back(what + std::to_string(n)); }
    void Other(const std::string&, int) override {}

    std::vector<std::string> calls;
    std::vector<MessagePriority> priorities;
};

using TestEvent = Event<const std::string&, int>;

TEST(ActorEventHandlerTest, SendsAsynchronousCallsAtNormalPriority)
{
    auto actor = std::make_shared<RecordingRef>();
    TestEvent event;
    event += MakeActorEventHandler(std::weak_ptr<ActorRefBase>(actor), &CounterBase::Add);
    event += MakeActorEventHandler(std::weak_ptr<ActorRefBase>(actor), &CounterBase::Add);
    EXPECT_EQ(event.Size(), 1u);
    event += MakeActorEventHandler(std::weak_ptr<ActorRefBase>(actor), &CounterBase::Other);
    EXPECT_EQ(event.Size(), 2u);

    event("n", 7);
    EXPECT_EQ(actor->calls, std::vector<std::string>{"n7"});
    EXPECT_EQ(actor->priorities, (std::vector<MessagePriority>{MessagePriority::Normal, MessagePriority::Normal}));

    event -= MakeActorEventHandler(std::weak_ptr<ActorRefBase>(actor), &CounterBase::Add);
    EXPECT_EQ(event.Size(), 1u);
}

TEST(ActorEventHandlerTest, GoneActorIsDroppedAndKeptNotAlive)
{
    TestEvent event;
    std::weak_ptr<ActorRefBase> weak;
    {
        auto actor = std::make_shared<RecordingRef>();
        weak = actor;
        event += MakeActorEventHandler(weak, &CounterBase::Add);
    }
    EXPECT_TRUE(weak.expired());
    EXPECT_NO_THROW(event("gone", 1));

    // Two handlers whose actors are both gone compare equal.
    event += MakeActorEventHandler(std::weak_ptr<ActorRefBase>(), &CounterBase::Add);
    EXPECT_EQ(event.Size(), 1u);
}

} // namespace
