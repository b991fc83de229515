// The share change scheduler on the real actor runtime: its target suspends on an event, as the real
// handler does at its awaits, so changes arrive while a run is going on. Bursts collapse, a reset never
// replaces a pending update, and a target that throws leaves no change pending and no waiter hanging.

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Actors/NotificationEvent.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"
#include "FileSystem/Client/SharesNotificationScheduler.h"
#include "TestSupport/ScriptActor.h"

namespace
{
bool Done(std::future<void>& f)
{
    return f.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
}

std::vector<ShareAccess> List(const std::string& name)
{
    ShareAccess share;
    share.name = name;
    return {share};
}

// Records each run; while `hold` is set a run suspends on a fresh event until the test releases it; a run
// whose name is in `failOn` throws after its release.
class Target : public SharesNotificationScheduable
{
public:
    void ProcessScheduledShares(const std::vector<ShareAccess>& shares) override
    {
        Run("update " + shares.at(0).name.value_or(""));
    }
    void ProcessScheduledReset() override { Run("reset"); }

    std::vector<std::string> runs;
    bool hold = false;
    std::shared_ptr<NotificationEvent> gate;
    std::string failOn;

private:
    void Run(const std::string& what)
    {
        runs.push_back(what);
        if (hold)
        {
            gate = std::make_shared<NotificationEvent>();
            auto held = gate;
            held->Await();
        }
        if (what == failOn)
            VELOR_THROW(InvalidStateException("share change failed"), what);
    }
};

class SharesNotificationSchedulerTest : public ::testing::Test
{
protected:
    SharesNotificationSchedulerTest()
    {
        RunOn(actor,
              [&](ScriptActor& self) { scheduler = std::make_unique<SharesNotificationScheduler>(&self, &target); });
    }
    ~SharesNotificationSchedulerTest() override
    {
        RunOn(actor, [&](ScriptActor&) { scheduler.reset(); });
    }
    void Flush()
    {
        RunOn(actor, [](ScriptActor&) {});
    }
    std::future<void> Start(std::function<void(SharesNotificationScheduler&)> call)
    {
        auto f = StartOn(actor, [this, call](ScriptActor&) { call(*scheduler); });
        Flush();
        return f;
    }
    // Lets the suspended run go on. Each wake travels as one message through the owner's mailbox, queued
    // behind whatever is there: the resumed run wakes the waiters, whose resumption queues behind the first
    // flush, so the second one returns once they have run.
    void Release()
    {
        RunOn(actor, [&](ScriptActor&) { target.gate->Signal(); });
        Flush();
        Flush();
    }

    ActorSystem system;
    ActorRef actor = system.CreateActorOf("Owner", [] { return new ScriptActor(); });
    Target target;
    std::unique_ptr<SharesNotificationScheduler> scheduler;
};
} // namespace

TEST_F(SharesNotificationSchedulerTest, ABurstDuringARunCollapsesIntoTheNewestList)
{
    target.hold = true;
    auto first = Start([](SharesNotificationScheduler& s) { s.ScheduleSharesUpdate(List("a")); });
    auto waiter = Start([](SharesNotificationScheduler& s) { s.AwaitUpdatesProcessed(); });
    std::vector<std::future<void>> burst;
    for (const char* name : {"b", "c", "d"})
        burst.push_back(Start([name](SharesNotificationScheduler& s) { s.ScheduleSharesUpdate(List(name)); }));
    for (auto& f : burst)
        EXPECT_TRUE(Done(f)) << "a schedule during a run returns at once";
    EXPECT_FALSE(Done(waiter));
    target.hold = false;
    Release();
    EXPECT_TRUE(Done(first));
    EXPECT_TRUE(Done(waiter));
    EXPECT_EQ(target.runs, (std::vector<std::string>{"update a", "update d"}));
    RunOn(actor, [&](ScriptActor&) { EXPECT_EQ(scheduler->GetOpenTicketCount(), 0u); });
}

TEST_F(SharesNotificationSchedulerTest, ResetsAndUpdatesMergeIntoThePendingChange)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> during; // "u:<name>" or "r", scheduled while the first run is held
        std::vector<std::string> runs;
    };
    const std::vector<Case> cases{
        {"reset while an update is pending", {"u:b", "r"}, {"update a", "update b"}},
        {"update while a reset is pending", {"r", "u:b"}, {"update a", "update b"}},
        {"resets alone collapse", {"r", "r"}, {"update a", "reset"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        target.runs.clear();
        target.hold = true;
        auto first = Start([](SharesNotificationScheduler& s) { s.ScheduleSharesUpdate(List("a")); });
        for (const std::string& op : c.during)
            Start(
                [op](SharesNotificationScheduler& s)
                {
                    if (op == "r")
                        s.ScheduleSharesRefresh();
                    else
                        s.ScheduleSharesUpdate(List(op.substr(2)));
                });
        auto waiter = Start([](SharesNotificationScheduler& s) { s.AwaitUpdatesProcessed(); });
        target.hold = false;
        Release();
        EXPECT_TRUE(Done(first));
        EXPECT_TRUE(Done(waiter));
        EXPECT_EQ(target.runs, c.runs);
    }
}

TEST_F(SharesNotificationSchedulerTest, AThrowingRunStillAppliesTheChangeScheduledMeanwhile)
{
    target.hold = true;
    target.failOn = "update a";
    auto first = Start([](SharesNotificationScheduler& s) { s.ScheduleSharesUpdate(List("a")); });
    Start([](SharesNotificationScheduler& s) { s.ScheduleSharesUpdate(List("b")); });
    auto waiter = Start([](SharesNotificationScheduler& s) { s.AwaitUpdatesProcessed(); });
    target.hold = false;
    Release();
    EXPECT_THROW(first.get(), InvalidStateException) << "the first error reaches the caller that started the run";
    EXPECT_TRUE(Done(waiter)) << "no waiter hangs on the change scheduled during the failed run";
    EXPECT_EQ(target.runs, (std::vector<std::string>{"update a", "update b"}));
    RunOn(actor,
          [&](ScriptActor&)
          {
              EXPECT_EQ(scheduler->GetOpenTicketCount(), 0u);
              EXPECT_FALSE(scheduler->IsProcessing());
              // The scheduler runs again afterwards.
              scheduler->ScheduleSharesRefresh();
              scheduler->AwaitUpdatesProcessed();
          });
    EXPECT_EQ(target.runs.back(), "reset");
}
