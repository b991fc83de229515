// The periodic call helper on an owner actor that holds one helper at a time, as the data cache actor does:
// every run schedules the next, a failing callback keeps the sequence going, a replaced helper's tick runs
// nothing (so two sequences never run), and a dropped helper's last tick ends the sequence.

#include <future>

#include <gtest/gtest.h>

#include "Actors/ActorSystem.h"
#include "Actors/CallableActor.h"
#include "Actors/ExternCall.h"
#include "BlockStore/Cache/PeriodicCallHelper.h"
#include "Common/Exception/CommonExceptions.h"
#include "TestSupport/LogCapture.h"

namespace
{

class OwnerControl
{
public:
    virtual ~OwnerControl() = default;
    // Starts helper A, then replaces it with helper B in the same message (as a disable and enable do).
    virtual void StartAndReplace() = 0;
};

// Holds one helper with a period of 0 seconds; drops it after its third run. Records, per tick, the
// sequence it carried and how many runs of the helpers it caused.
class Owner : public CallableActor<OwnerControl, PeriodicCallBase>
{
public:
    void StartAndReplace() override
    {
        first = std::make_unique<PeriodicCallHelper>(0, [this] { ++runsOfFirst; });
        first->Start();
        firstSequence = first->GetSequence();
        helper = std::make_unique<PeriodicCallHelper>(0,
                                                      [this]
                                                      {
                                                          ++runs;
                                                          VELOR_THROW(InvalidStateException("flush failed"));
                                                      });
        first.reset();
        helper->Start();
    }
    void PeriodicCall(uint64_t sequence) override
    {
        const int before = runs + runsOfFirst;
        if (!helper)
        {
            ++ticksAfterDrop;
            if (ticksAfterDrop == 1)
                ended.set_value();
            return;
        }
        helper->PeriodicCall(sequence);
        if (sequence == firstSequence)
            firstTicksThatRan += runs + runsOfFirst - before;
        if (runs == 3)
            helper.reset();
    }

    std::unique_ptr<PeriodicCallHelper> first, helper;
    uint64_t firstSequence = 0;
    int runs = 0, runsOfFirst = 0, firstTicksThatRan = 0, ticksAfterDrop = 0;
    std::promise<void> ended;
};

} // namespace

TEST(PeriodicCallHelperTest, OneSequenceRunsUntilItsHelperIsDropped)
{
    LogCapture log("", LogLevel::Debug);
    ActorSystem system;
    Owner* owner = nullptr;
    ActorRef ref = system.CreateActorOf("Owner", [&] { return owner = new Owner(); });
    std::future<void> ended = owner->ended.get_future();
    ExternCall(MessagePriority::Normal, ref, &OwnerControl::StartAndReplace);
    ended.wait();
    // The first helper ran once, at its start; its tick, served after the replacement, ran nothing.
    EXPECT_EQ(owner->runsOfFirst, 1);
    EXPECT_EQ(owner->firstTicksThatRan, 0);
    EXPECT_EQ(owner->runs, 3);
    EXPECT_GE(log.Count("flush failed", LogLevel::Debug), 3u) << log.All();
    system.Destroy(60);
}
