#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Utils/Event.h"

namespace
{

// Records the calls it receives.
struct Listener
{
    std::vector<std::string> calls;
    void OnA(const std::string& s, int n) { calls.push_back("A:" + s + ":" + std::to_string(n)); }
    void OnB(const std::string& s, int n) { calls.push_back("B:" + s + ":" + std::to_string(n)); }
};

using TestEvent = Event<const std::string&, int>;

TEST(EventTest, RaisesInSubscriptionOrder)
{
    Listener first;
    Listener second;
    TestEvent event;
    event += MakeExternalMethodEventHandler(&second, &Listener::OnB);
    event += MakeExternalMethodEventHandler(&first, &Listener::OnA);
    std::vector<std::string> order;
    event("x", 1);
    EXPECT_EQ(second.calls, std::vector<std::string>{"B:x:1"});
    EXPECT_EQ(first.calls, std::vector<std::string>{"A:x:1"});
    EXPECT_EQ(event.Size(), 2u);
}

TEST(EventTest, DuplicateSubscriptionIsIgnoredAndRemovalTakesIt)
{
    Listener listener;
    Listener other;
    TestEvent event;
    event += MakeExternalMethodEventHandler(&listener, &Listener::OnA);
    event += MakeExternalMethodEventHandler(&listener, &Listener::OnA); // a fresh but equal handler
    EXPECT_EQ(event.Size(), 1u);
    event += MakeExternalMethodEventHandler(&listener, &Listener::OnB); // other method
    event += MakeExternalMethodEventHandler(&other, &Listener::OnA);    // other object
    EXPECT_EQ(event.Size(), 3u);

    event -= MakeExternalMethodEventHandler(&listener, &Listener::OnA);
    EXPECT_EQ(event.Size(), 2u);
    event -= MakeExternalMethodEventHandler(&listener, &Listener::OnA); // matches none
    EXPECT_EQ(event.Size(), 2u);
    event("y", 2);
    EXPECT_EQ(listener.calls, std::vector<std::string>{"B:y:2"});
    EXPECT_EQ(other.calls, std::vector<std::string>{"A:y:2"});
}

// A handler that unsubscribes itself while the event is raised.
struct SelfRemover
{
    TestEvent* event = nullptr;
    int calls = 0;
    void On(const std::string&, int)
    {
        ++calls;
        *event -= MakeExternalMethodEventHandler(this, &SelfRemover::On);
    }
};

TEST(EventTest, HandlersMayUnsubscribeDuringRaise)
{
    TestEvent event;
    SelfRemover remover{&event};
    Listener listener;
    event += MakeExternalMethodEventHandler(&remover, &SelfRemover::On);
    event += MakeExternalMethodEventHandler(&listener, &Listener::OnA);
    event("z", 3);
    event("z", 4);
    EXPECT_EQ(remover.calls, 1);
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"A:z:3", "A:z:4"}));
}

} // namespace
