// The callback slot: what an empty, moved or cleared slot does, that a running call keeps its callable
// alive across a replacement, re-entrant clearing, exceptions, and a multi-thread stress of calls, moves
// and clears (also built under ThreadSanitizer).

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Actors/TcpTransport/Delegate.h"

namespace
{

using IntSlot = Delegate<void(int)>;

TEST(DelegateTest, EmptySlotsDoNothing)
{
    IntSlot none;
    IntSlot empty{std::function<void(int)>()};
    IntSlot source{[](int) { FAIL() << "a moved-from slot must not call"; }};
    IntSlot target = std::move(source);
    target = IntSlot{std::function<void(int)>()};
    for (IntSlot* slot : {&none, &empty, &source, &target})
    {
        EXPECT_NO_THROW((*slot)(1));
        EXPECT_FALSE(slot->IsSet());
    }
}

TEST(DelegateTest, MoveHandsTheCallableOverAndReleasesTheOldOne)
{
    auto oldTarget = std::make_shared<int>(0);
    std::weak_ptr<int> oldWatch = oldTarget;
    int calls = 0;
    IntSlot a{[oldTarget](int) {}};
    oldTarget.reset();
    IntSlot b{[&calls](int v) { calls += v; }};
    a = std::move(b);
    EXPECT_TRUE(oldWatch.expired());
    a(2);
    b(5);
    EXPECT_EQ(calls, 2);
    auto& self = a;
    a = std::move(self);
    a(3);
    EXPECT_EQ(calls, 5);
}

TEST(DelegateTest, ReplacingDuringACallKeepsTheRunningCallableAlive)
{
    IntSlot slot;
    auto bound = std::make_shared<int>(7);
    std::weak_ptr<int> watch = bound;
    int seenInside = 0;
    slot = IntSlot{[&slot, bound, &seenInside, watch](int)
                   {
                       slot = IntSlot{std::function<void(int)>()}; // clears its own slot
                       seenInside = watch.expired() ? -1 : *watch.lock();
                   }};
    bound.reset();
    slot(0);
    EXPECT_EQ(seenInside, 7);
    EXPECT_TRUE(watch.expired()); // released on the invoking thread when the call returned
    EXPECT_FALSE(slot.IsSet());
}

TEST(DelegateTest, ExceptionsReachTheInvokerAndTheSlotStaysUsable)
{
    int calls = 0;
    IntSlot slot{[&calls](int)
                 {
                     ++calls;
                     throw std::runtime_error("boom");
                 }};
    EXPECT_THROW(slot(1), std::runtime_error);
    EXPECT_THROW(slot(1), std::runtime_error);
    EXPECT_EQ(calls, 2);
}

TEST(DelegateTest, MessageCallbacksMayTakeTheMessage)
{
    using Slot = Delegate<void(int*, std::unique_ptr<int>&)>;
    Slot taker{[](int*, std::unique_ptr<int>& m) { auto taken = std::move(m); }};
    Slot leaver{[](int*, std::unique_ptr<int>&) {}};
    auto message = std::make_unique<int>(1);
    leaver(nullptr, message);
    EXPECT_TRUE(message);
    taker(nullptr, message);
    EXPECT_FALSE(message);
}

// Threads call two slots while others move callables between them and clear them. Every callable counts
// its calls into a shared counter it owns; the test checks that nothing crashes or deadlocks, every replaced
// callable is released, and calls keep landing while the slots churn.
TEST(DelegateTest, StressOfCallsMovesAndClears)
{
    IntSlot slots[2];
    std::atomic<long> calls{0};
    std::atomic<bool> stop{false};
    auto counter = std::make_shared<std::atomic<long>>(0);
    const auto make = [counter, &calls]
    {
        return IntSlot{[counter, &calls](int v)
                       {
                           counter->fetch_add(v);
                           calls.fetch_add(1);
                       }};
    };
    slots[0] = make();
    slots[1] = make();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                while (!stop.load())
                    slots[t % 2](1);
            });
    threads.emplace_back(
        [&]
        {
            for (int i = 0; i < 20000; ++i)
            {
                slots[i % 2] = std::move(slots[(i + 1) % 2]);
                if (i % 7 == 0)
                    slots[i % 2] = make();
                if (i % 11 == 0)
                    slots[(i + 1) % 2] = IntSlot{std::function<void(int)>()};
            }
        });
    threads.emplace_back(
        [&]
        {
            for (int i = 0; i < 20000; ++i)
            {
                slots[(i + 1) % 2] = std::move(slots[i % 2]);
                if (i % 5 == 0)
                    slots[(i + 1) % 2] = make();
            }
        });
    threads[5].join();
    threads[4].join();
    // Keep calling until a call has landed after the churn, then stop the callers.
    slots[0] = make();
    const long landed = calls.load();
    while (calls.load() == landed)
        std::this_thread::yield();
    stop = true;
    for (int t = 0; t < 4; ++t)
        threads[t].join();
    EXPECT_GT(calls.load(), 0);
    EXPECT_EQ(counter->load(), calls.load());
    slots[0] = IntSlot();
    slots[1] = IntSlot();
    // Only this test's pointer and the one inside `make` are left: every replaced callable was released.
    EXPECT_EQ(counter.use_count(), 2);
}

} // namespace
