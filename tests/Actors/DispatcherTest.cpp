#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "ActorTestUtils.h"
#include "Actors/ThreadPoolDispatcher.h"

namespace
{
struct Signal : Message
{
    explicit Signal(std::promise<void>* done) : done(done) {}
    std::promise<void>* done;
};

// Sets the promise it is told.
class Answerer : public Actor
{
public:
    void OnReceive(std::unique_ptr<Message> message) override
    {
        static_cast<Signal*>(message.get())->done->set_value();
    }
};

// Tells the other actor (as the sender, so that the message is handed off to this worker) and then blocks
// its worker until the other actor has run.
class Blocker : public Actor
{
public:
    Blocker(ActorRef* other, std::promise<bool>* result) : m_other(other), m_result(result) {}
    void OnReceive(std::unique_ptr<Message>) override
    {
        std::promise<void> otherRan;
        std::future<void> done = otherRan.get_future();
        (*m_other)->Tell(std::make_unique<Signal>(&otherRan), GetHost());
        m_result->set_value(done.wait_for(std::chrono::seconds(60)) == std::future_status::ready);
    }

private:
    ActorRef* m_other;
    std::promise<bool>* m_result;
};
} // namespace

// A message handed off to a worker that then blocks is taken by another worker.
TEST(DispatcherTest, AHostHandedOffToABlockedWorkerRunsElsewhere)
{
    ActorSystem system;
    std::promise<bool> result;
    ActorRef other = system.CreateActorOf("Other", [] { return new Answerer(); });
    ActorRef blocker = system.CreateActorOf("Blocker", [&] { return new Blocker(&other, &result); });
    blocker->Tell(std::make_unique<Message>());
    EXPECT_TRUE(result.get_future().get());
    system.Destroy(60);
}
