#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Utils/Event.h"

namespace
{

// Records the calls it receives, and into `order` (shared by several listeners) when set.
struct Listener
{
    std::vector<std::string> calls;
    std::vector<std::string>* order = nullptr;
    void Record(std::string call)
    {
        if (order)
            order->push_back(call);
        calls.push_back(std::move(call));
    }
    void OnA(const std::string& s, int n) { Record("A:" + s + ":" + std::to_string(n)); }
    void OnB(const std::string& s, int n) { Record("B:" + s + ":" + std::to_string(n)); }
};

using TestEvent = Event<const std::string&, int>;

TEST(EventTest, RaisesInSubscriptionOrder)
{
    std::vector<std::string> order;
    Listener first{{}, &order};
    Listener second{{}, &order};
    Listener third{{}, &order};
    TestEvent event;
    event += MakeExternalMethodEventHandler(&second, &Listener::OnB);
    event += MakeExternalMethodEventHandler(&first, &Listener::OnA);
    event += MakeExternalMethodEventHandler(&third, &Listener::OnB);
    event("x", 1);
    EXPECT_EQ(order, (std::vector<std::string>{"B:x:1", "A:x:1", "B:x:1"}));
    EXPECT_EQ(second.calls, std::vector<std::string>{"B:x:1"});
    EXPECT_EQ(first.calls, std::vector<std::string>{"A:x:1"});
    EXPECT_EQ(third.calls, std::vector<std::string>{"B:x:1"});
    EXPECT_EQ(event.Size(), 3u);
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
