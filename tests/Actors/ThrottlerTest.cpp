#include <gtest/gtest.h>

#include "ActorTestUtils.h"
#include "Actors/ActorStoppedException.h"
#include "Actors/AsyncMethodThrottler.h"
#include "Actors/RequestDroppedException.h"
#include "Actors/Throttler.h"

namespace
{
class StoreBase
{
public:
    virtual ~StoreBase() = default;
    virtual void Put(int value) = 0;
    virtual void Notify(std::unique_ptr<int> value) = 0;
};

// A target that keeps the queries it is told, so that tests decide when each call completes.
class HoldingRef : public ActorRefBase
{
public:
    void Tell(std::unique_ptr<Message> message, ActorHostBase*) override
    {
        auto* query = static_cast<QueryBase*>(message.release());
        priorities.push_back(static_cast<int>(query->GetPriority()));
        held.emplace_back(query);
    }
    std::string GetName() const override { return "Holding"; }
    ActorState GetState() const override { return ActorState::RUNNING; }
    void AnswerFirst()
    {
        auto query = std::move(held.front());
        held.pop_front();
        query->Answer(std::make_unique<ResultMessage<void>>(), nullptr);
    }

    std::vector<int> priorities;
    std::deque<std::unique_ptr<QueryBase>> held;
};

class ClockedThrottler : public Throttler
{
public:
    using Throttler::Throttler;
    Clock::time_point Now() const override { return now; }
    Clock::time_point now = Clock::time_point() + std::chrono::hours(1);
};

Throttler::ThrottlerParams Params(uint32_t maxRequests, uint64_t rate = Throttler::UNLIMITED_RATE)
{
    Throttler::ThrottlerParams params;
    params.maxRequests = maxRequests;
    params.rateLimit = rate;
    params.cushion = 0;
    params.weight = 2;
    return params;
}

Throttler::ExecParams Call(int priority, uint64_t cost = 0, int64_t timeout = 0)
{
    return Throttler::ExecParams{static_cast<MessagePriority>(priority), cost, timeout};
}

class ThrottlerTest : public ::testing::Test
{
protected:
    void Flush()
    {
        RunOn(owner, [](ScriptActor&) {});
    }

    ActorSystem system;
    ActorRef owner = system.CreateActorOf("Owner", [] { return new ScriptActor(); });
    std::shared_ptr<HoldingRef> target = std::make_shared<HoldingRef>();
};
} // namespace

TEST_F(ThrottlerTest, RotationOverTheFourLists)
{
    RunOn(owner,
          [&](ScriptActor& self)
          {
              auto throttler = std::make_shared<Throttler>(&self, Params(0));
              for (int i = 0; i < 30; ++i)
                  for (int priority : {-5, 0, 5, 10})
                      throttler->Async(Call(priority), {}, target, &StoreBase::Put, i);
              throttler->SetMaxRequests(Throttler::UNLIMITED_REQUESTS);
              std::vector<int> lists;
              for (size_t i = 0; i < 27; ++i)
                  lists.push_back(Throttler::ListOf(static_cast<MessagePriority>(target->priorities[i])));
              EXPECT_EQ(lists, (std::vector<int>{0, 0, 1, 0, 0, 1, 0, 0, 2, 0, 0, 1, 0, 0,
                                                 1, 0, 0, 2, 0, 0, 1, 0, 0, 1, 0, 0, 3}));
              for (int priority : {7, -5, -100, 1})
                  EXPECT_EQ(Throttler::ListOf(static_cast<MessagePriority>(priority)), 3);
              throttler->Stop();
          });
}

TEST_F(ThrottlerTest, RequestLimitAndCompletions)
{
    std::shared_ptr<Throttler> throttler;
    std::vector<std::shared_ptr<Future<void>>> futures;
    RunOn(owner,
          [&](ScriptActor& self)
          {
              throttler = std::make_shared<Throttler>(&self, Params(4));
              for (int i = 0; i < 5; ++i)
                  futures.push_back(throttler->Async(Call(0), {}, target, &StoreBase::Put, i));
              EXPECT_EQ(target->held.size(), 4u);
              EXPECT_EQ(throttler->GetWaitingCount(), 1u);
              EXPECT_FALSE(throttler->Fail(futures[0].get(), InvalidStateException("sent already")));
              target->AnswerFirst();
          });
    Flush();
    RunOn(owner,
          [&](ScriptActor&)
          {
              EXPECT_EQ(target->held.size(), 4u) << "the fifth is sent when one of the first four completes";
              EXPECT_EQ(throttler->GetWaitingCount(), 0u);
              EXPECT_EQ(throttler->GetInFlight(), 4u);
              throttler->Stop();
              EXPECT_THROW(throttler->Async(Call(0), {}, target, &StoreBase::Put, 9), ActorStoppedException);
          });
}

TEST_F(ThrottlerTest, RateBudgetTicksAndTimeouts)
{
    RunOn(owner,
          [&](ScriptActor& self)
          {
              auto throttler = std::make_shared<ClockedThrottler>(&self, Params(Throttler::UNLIMITED_REQUESTS, 1000));
              throttler->ClockTick();
              throttler->Async(Call(0, 1000), {}, target, &StoreBase::Put, 1);
              EXPECT_EQ(target->held.size(), 1u);
              throttler->Async(Call(0, 600), {}, target, &StoreBase::Put, 2);
              throttler->Async(Call(0, 1), {}, target, &StoreBase::Put, 3);
              throttler->now += std::chrono::milliseconds(500);
              EXPECT_TRUE(throttler->ClockTick());
              EXPECT_EQ(throttler->GetBudget(), 500u);
              EXPECT_EQ(target->held.size(), 1u) << "600 at the front keeps everything behind it waiting";
              throttler->now += std::chrono::milliseconds(100);
              EXPECT_TRUE(throttler->ClockTick());
              EXPECT_EQ(target->held.size(), 2u);
              throttler->now += std::chrono::milliseconds(1);
              EXPECT_TRUE(throttler->ClockTick());
              EXPECT_EQ(target->held.size(), 3u);

              // Larger than rate + cushion: never leaves while the rate is limited.
              auto tooBig = throttler->Async(Call(0, 5000), {}, target, &StoreBase::Put, 4);
              for (int i = 0; i < 5; ++i)
              {
                  throttler->now += std::chrono::seconds(1);
                  throttler->ClockTick();
              }
              EXPECT_EQ(target->held.size(), 3u);
              EXPECT_TRUE(throttler->Fail(tooBig.get(), InvalidStateException("given up")));
              EXPECT_THROW(self.Await(tooBig), InvalidStateException);

              // A call whose time-out ran out while waiting is dropped when its turn comes.
              throttler->SetMaxRequests(3);
              auto late = throttler->Async(Call(0, 0, 100), {}, target, &StoreBase::Put, 5);
              throttler->now += std::chrono::milliseconds(150);
              throttler->SetMaxRequests(10);
              try
              {
                  self.Await(late);
                  FAIL();
              }
              catch (const RequestDroppedException& e)
              {
                  EXPECT_STREQ(GetExceptionInnerWhat(e), "Throttler timeout");
              }
              EXPECT_EQ(throttler->GetDroppedCalls(), 1u);
              EXPECT_EQ(throttler->GetDroppedWait(), 150000u);

              // Ticks keep asking while calls wait, and for 5 seconds after the last busy one.
              throttler->now += std::chrono::seconds(10);
              EXPECT_FALSE(throttler->ClockTick());
              auto waiting = throttler->Async(Call(0, 5000), {}, target, &StoreBase::Put, 7);
              EXPECT_TRUE(throttler->ClockTick());
              EXPECT_TRUE(throttler->Fail(waiting.get(), InvalidStateException("given up")));
              throttler->now += std::chrono::seconds(4);
              EXPECT_TRUE(throttler->ClockTick());
              throttler->now += std::chrono::seconds(2);
              EXPECT_FALSE(throttler->ClockTick());

              throttler->Async(Call(0, 400), {}, target, &StoreBase::Put, 6);
              throttler->SetRateLimit(1000);
              EXPECT_EQ(throttler->GetBudget(), 600u);
              throttler->SetRateLimit(2000);
              EXPECT_EQ(throttler->GetBudget(), 2000u);
              throttler->Stop();
          });
}

TEST_F(ThrottlerTest, ParametersLeftOpenAreGuarded)
{
    RunOn(owner,
          [&](ScriptActor& self)
          {
              auto params = Params(1);
              params.weight = 0;
              EXPECT_THROW(std::make_shared<Throttler>(&self, params), InvalidArgumentException);
              EXPECT_THROW((AsyncMethodThrottler<StoreBase, int>(&self, target, &StoreBase::Notify, 0)),
                           InvalidArgumentException);
          });
}

TEST_F(ThrottlerTest, AsyncMethodThrottlerQueuesBeyondItsLimit)
{
    std::shared_ptr<AsyncMethodThrottler<StoreBase, int>> throttler;
    RunOn(owner,
          [&](ScriptActor& self)
          {
              throttler = std::make_shared<AsyncMethodThrottler<StoreBase, int>>(&self, target, &StoreBase::Notify, 8);
              for (int i = 0; i < 9; ++i)
                  throttler->Async(std::make_unique<int>(i));
              EXPECT_EQ(target->held.size(), 8u);
              EXPECT_EQ(throttler->GetQueued(), 1u);
              auto failed = std::move(target->held.front());
              target->held.pop_front();
              failed->Reject(std::make_exception_ptr(MakeExceptionWrapper(InvalidStateException("x"), "f", "g", 1)));
          });
    Flush();
    RunOn(owner,
          [&](ScriptActor&)
          {
              EXPECT_EQ(throttler->GetQueued(), 0u) << "a failed completion sends the next one too";
              EXPECT_EQ(target->held.size(), 8u);
              throttler->SetStopped(true);
              EXPECT_THROW(throttler->Async(std::make_unique<int>(1)), ActorStoppedException);
          });
}
