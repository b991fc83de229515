#include <gtest/gtest.h>

#include "ActorTestUtils.h"
#include "Actors/Barrier.h"
#include "Actors/ConditionVariable.h"
#include "Actors/Mutex.h"
#include "Actors/MutexMap.h"
#include "Actors/NotificationEvent.h"
#include "Actors/RemoveLock.h"
#include "Actors/Semaphore.h"
#include "Actors/SingleOperation.h"

namespace
{
bool Done(std::future<void>& f)
{
    return f.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
}

// Every primitive here belongs to one script actor; wakes travel through its mailbox, so a no-op call
// queued afterwards returns only once the woken coroutines have run.
class PrimitivesTest : public ::testing::Test
{
protected:
    void Flush()
    {
        RunOn(actor, [](ScriptActor&) {});
    }
    std::future<void> Start(std::function<void(ScriptActor&)> script)
    {
        auto f = StartOn(actor, std::move(script));
        Flush();
        return f;
    }

    ActorSystem system;
    ActorRef actor = system.CreateActorOf("Owner", [] { return new ScriptActor(); });
};
} // namespace

TEST_F(PrimitivesTest, MutexHandsOverInArrivalOrder)
{
    std::shared_ptr<Mutex> mutex;
    std::vector<int> order;
    RunOn(actor,
          [&](ScriptActor& self)
          {
              mutex = std::make_shared<Mutex>(&self);
              EXPECT_THROW(mutex->Unlock(), MutexNotLockedException);
              EXPECT_FALSE(mutex->IsLocked());
              mutex->AwaitLock();
          });
    std::vector<std::future<void>> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.push_back(Start(
            [&, i](ScriptActor&)
            {
                mutex->AwaitLock();
                order.push_back(i);
            }));
    for (int i = 0; i < 3; ++i)
    {
        RunOn(actor, [&](ScriptActor&) { mutex->Unlock(); });
        Flush();
        EXPECT_EQ(order.size(), static_cast<size_t>(i + 1));
        EXPECT_TRUE(mutex->IsLocked());
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    RunOn(actor, [&](ScriptActor&) { mutex->Unlock(); });
    EXPECT_FALSE(mutex->IsLocked());
}

TEST_F(PrimitivesTest, MutexMapKeepsEntriesWhileHeldOrAwaited)
{
    std::shared_ptr<MutexMap<int>> map;
    std::shared_ptr<MutexMapGuard<int>> held;
    RunOn(actor,
          [&](ScriptActor& self)
          {
              map = std::make_shared<MutexMap<int>>(&self);
              held = std::make_shared<MutexMapGuard<int>>(map->AwaitLock(7));
              EXPECT_THROW(map->ReleaseLock(8), MutexNotLockedException);
          });
    auto waiter = Start(
        [&](ScriptActor&)
        {
            auto guard = map->AwaitLock(7);
            EXPECT_TRUE(map->Contains(7));
        });
    RunOn(actor,
          [&](ScriptActor&)
          {
              held.reset();
              EXPECT_TRUE(map->Contains(7)) << "handed to the waiter";
          });
    Flush();
    EXPECT_TRUE(Done(waiter));
    EXPECT_FALSE(map->Contains(7));
}

TEST_F(PrimitivesTest, SemaphoreGrantsInOrderWithoutOvertaking)
{
    std::shared_ptr<Semaphore> semaphore;
    int hookCalls = 0;
    RunOn(actor, [&](ScriptActor& self) { semaphore = std::make_shared<Semaphore>(&self, 2, [&] { ++hookCalls; }); });
    auto big = Start([&](ScriptActor&) { semaphore->AwaitAcquire(4); });
    auto small = Start([&](ScriptActor&) { semaphore->AwaitAcquire(1); });
    RunOn(actor,
          [&](ScriptActor&)
          {
              EXPECT_EQ(semaphore->TryAcquire(1, Semaphore::Acquire{true}), 0u);
              semaphore->Release(0);
          });
    Flush();
    EXPECT_FALSE(Done(big));
    EXPECT_FALSE(Done(small));
    RunOn(actor, [&](ScriptActor&) { semaphore->Release(3); });
    Flush();
    EXPECT_TRUE(Done(big));
    EXPECT_TRUE(Done(small));
    EXPECT_EQ(semaphore->GetFreeUnits(), 0u);
    EXPECT_EQ(hookCalls, 1);

    // 0 free, waiters of 3 and 1: 2 units grant nobody; 2 more grant both and deplete once.
    auto three = Start([&](ScriptActor&) { semaphore->AwaitAcquire(3); });
    auto one = Start([&](ScriptActor&) { semaphore->AwaitAcquire(1); });
    RunOn(actor, [&](ScriptActor&) { semaphore->Release(2); });
    Flush();
    EXPECT_FALSE(Done(three));
    RunOn(actor, [&](ScriptActor&) { semaphore->Release(2); });
    Flush();
    EXPECT_TRUE(Done(three));
    EXPECT_TRUE(Done(one));
    EXPECT_EQ(hookCalls, 2);

    RunOn(actor,
          [&](ScriptActor&)
          {
              semaphore->Release(4);
              EXPECT_EQ(semaphore->TryAcquire(10, Semaphore::Acquire{false}), 0u);
              EXPECT_EQ(semaphore->TryAcquire(10, Semaphore::Acquire{true}), 4u);
              EXPECT_EQ(semaphore->RejectWaiting(InvalidStateException("no")), 0u);
          });
    EXPECT_EQ(hookCalls, 3);
    auto rejected = Start([&](ScriptActor&) { semaphore->AwaitAcquire(1); });
    RunOn(actor, [&](ScriptActor&) { EXPECT_EQ(semaphore->RejectWaiting(InvalidStateException("rejected")), 1u); });
    EXPECT_THROW(rejected.get(), InvalidStateException);
}

TEST_F(PrimitivesTest, ConditionVariableDoesNotStoreNotifications)
{
    ConditionVariable condition;
    condition.NotifyOne();
    auto first = Start([&](ScriptActor&) { condition.Await(); });
    auto second = Start([&](ScriptActor&) { condition.Await(); });
    EXPECT_FALSE(Done(first));
    condition.NotifyOne();
    Flush();
    EXPECT_TRUE(Done(first));
    EXPECT_FALSE(Done(second));
    condition.NotifyAll();
    Flush();
    EXPECT_TRUE(Done(second));
}

TEST_F(PrimitivesTest, EventsSignalAndFail)
{
    std::shared_ptr<NotificationEvent> signalled;
    std::shared_ptr<NotificationEvent> failing;
    RunOn(actor,
          [&](ScriptActor& self)
          {
              signalled = std::make_shared<NotificationEvent>(&self, true);
              signalled->Await();
              auto future = signalled->Subscribe();
              EXPECT_FALSE(future->IsDelivered());
              self.Await(future);
              failing = std::make_shared<NotificationEvent>(false);
          });
    std::vector<int> order;
    auto a = Start(
        [&](ScriptActor&)
        {
            EXPECT_THROW(failing->Await(), InvalidStateException);
            order.push_back(1);
        });
    auto b = Start(
        [&](ScriptActor&)
        {
            EXPECT_THROW(failing->Await(), InvalidStateException);
            order.push_back(2);
        });
    RunOn(actor,
          [&](ScriptActor&) {
              failing->Fail(
                  std::make_exception_ptr(MakeExceptionWrapper(InvalidStateException("failed"), "f", "g", 1)));
          });
    Flush();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    RunOn(actor, [&](ScriptActor&) { EXPECT_THROW(failing->Await(), InvalidStateException); });
}

TEST_F(PrimitivesTest, BarrierWaitsForEarlierTickets)
{
    std::shared_ptr<Barrier> barrier;
    RunOn(actor,
          [&](ScriptActor& self)
          {
              barrier = std::make_shared<Barrier>(&self);
              barrier->Await();
              EXPECT_EQ(barrier->Acquire(), 1u);
              EXPECT_EQ(barrier->Acquire(), 2u);
              EXPECT_EQ(barrier->Acquire(), 3u);
          });
    auto waiter = Start([&](ScriptActor&) { barrier->Await(); });
    auto sharing = Start([&](ScriptActor&) { barrier->Await(); });
    EXPECT_EQ(barrier->GetWaiterCount(), 1u) << "two waits without an Acquire between share one waiter";
    for (unsigned long long ticket : {2ull, 1ull, 9ull})
    {
        RunOn(actor, [&](ScriptActor&) { barrier->Release(ticket); });
        Flush();
        EXPECT_FALSE(Done(waiter)) << ticket;
    }
    RunOn(actor, [&](ScriptActor&) { barrier->Release(3); });
    Flush();
    EXPECT_TRUE(Done(waiter));
    EXPECT_TRUE(Done(sharing));

    RunOn(actor,
          [&](ScriptActor&)
          {
              EXPECT_EQ(barrier->Acquire(), 4u);
              barrier->Acquire();
          });
    auto a = Start([&](ScriptActor&) { barrier->Await(); });
    RunOn(actor, [&](ScriptActor&) { barrier->Acquire(); });
    auto b = Start([&](ScriptActor&) { barrier->Await(); });
    RunOn(actor,
          [&](ScriptActor&)
          {
              barrier->Release(4);
              barrier->Release(5);
          });
    Flush();
    EXPECT_TRUE(Done(a));
    EXPECT_FALSE(Done(b));
    RunOn(actor,
          [&](ScriptActor&) {
              barrier->FailAll(std::make_exception_ptr(MakeExceptionWrapper(InvalidStateException("x"), "f", "g", 1)));
          });
    EXPECT_THROW(b.get(), InvalidStateException);
    EXPECT_EQ(barrier->GetOpenTicketCount(), 0u);
}

TEST_F(PrimitivesTest, RemoveLockAndSingleOperation)
{
    std::shared_ptr<RemoveLock> lock;
    RunOn(actor,
          [&](ScriptActor& self)
          {
              lock = std::make_shared<RemoveLock>(&self);
              EXPECT_TRUE(lock->Acquire());
              EXPECT_TRUE(lock->Acquire());
          });
    auto remover = Start([&](ScriptActor&) { lock->AwaitRemove(); });
    RunOn(actor,
          [&](ScriptActor&)
          {
              EXPECT_FALSE(lock->Acquire());
              lock->Release();
          });
    Flush();
    EXPECT_FALSE(Done(remover));
    RunOn(actor, [&](ScriptActor&) { lock->Release(); });
    Flush();
    EXPECT_TRUE(Done(remover));
    EXPECT_TRUE(lock->Removed());

    std::shared_ptr<SingleOperation> operation;
    RunOn(actor,
          [&](ScriptActor& self)
          {
              operation = std::make_shared<SingleOperation>(&self);
              operation->AwaitStop();
              operation->AwaitBegin();
          });
    auto first = Start([&](ScriptActor&) { operation->AwaitBegin(); });
    auto second = Start([&](ScriptActor&) { operation->AwaitBegin(); });
    auto stopper = Start([&](ScriptActor&) { operation->AwaitStop(); });
    for (auto* starter : {&first, &second})
    {
        try
        {
            starter->get();
            FAIL();
        }
        catch (const InvalidStateException& e)
        {
            EXPECT_STREQ(GetExceptionInnerWhat(e), "Operation stopping.");
        }
    }
    EXPECT_FALSE(Done(stopper));
    RunOn(actor, [&](ScriptActor&) { EXPECT_THROW(operation->AwaitBegin(), InvalidStateException); });
    RunOn(actor, [&](ScriptActor&) { operation->End(); });
    Flush();
    EXPECT_TRUE(Done(stopper));
    RunOn(actor,
          [&](ScriptActor&)
          {
              operation->AwaitBegin();
              EXPECT_TRUE(operation->Started());
              operation->End();
          });
}
