// Enable and disable of the data cache actor against the calls in flight: a disable waits for the
// operation that runs, calls that arrive during a transition are refused, and transitions requested
// together run one after the other, each deciding on the state the previous one left. The scheduler's
// limit registration, held at a gate, keeps an enable in its transition.

#include <condition_variable>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "AdapterFixture.h"
#include "ObjectStore/Interfaces/StoreSchedulerEventSource.h"
#include "TestSupport/GateActor.h"

namespace
{

using namespace CacheTest;
using BlockStore::CacheControl;
using FlushPolicy = BlockStore::CacheControl::FlushPolicy;

// Answers registrations for the put limit with `limit`; with a gate, the answer waits for it.
class SchedulerDouble : public CallableActor<StoreSchedulerEventSource>
{
public:
    void RegisterForConnectionChange(std::shared_ptr<EventHandlerBase<bool>>) override {}
    void DeregisterForConnectionChange(std::shared_ptr<EventHandlerBase<bool>>) override {}
    void RegisterForGetLimitChange(std::shared_ptr<EventHandlerBase<unsigned int>>) override {}
    void DeregisterForGetLimitChange(std::shared_ptr<EventHandlerBase<unsigned int>>) override {}
    void RegisterForPutLimitChange(std::shared_ptr<EventHandlerBase<unsigned int>> handler) override
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_registrations;
        }
        m_changed.notify_all();
        if (gate)
            Await(MessagePriority::Normal, gate, &GateBase::Wait, 0);
        (*handler)(limit);
    }
    void DeregisterForPutLimitChange(std::shared_ptr<EventHandlerBase<unsigned int>>) override {}

    // Returns once `count` registrations have arrived (from any thread).
    void AwaitRegistrations(int count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_registrations >= count; });
    }

    ActorRef gate;
    uint32_t limit = 32;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_registrations = 0;
};

// The states the actor announces to its listeners, in order.
class EnabledJournal : public EventHandlerBase<bool>
{
public:
    void operator()(bool enabled) const override
    {
        std::lock_guard lock(m_mutex);
        m_states += enabled ? "on " : "off ";
    }
    bool Equals(const EventHandlerBase* other) const override { return other == this; }
    std::string States() const
    {
        std::lock_guard lock(m_mutex);
        return m_states;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::string m_states;
};

class CacheTransitionTest : public AdapterFixture
{
protected:
    CacheTransitionTest()
    {
        schedulerRef = system.CreateActorOf("ObjectScheduler", [this] { return scheduler = new SchedulerDouble(); });
        gateRef = system.CreateActorOf("Gate", [] { return new GateActor(); });
    }
    void Listen() { Control(&CacheControl::RegisterForCacheEnabled, journal); }
    template <class Method, class... Args> auto Send(Method method, Args&&... args)
    {
        return ExternAsync(MessagePriority::Normal, adapterRef, method, std::forward<Args>(args)...);
    }
    void OpenGate() { ExternCall(MessagePriority::Normal, gateRef, &GateBase::Open); }

    SchedulerDouble* scheduler = nullptr;
    ActorRef gateRef;
    std::shared_ptr<EnabledJournal> journal = std::make_shared<EnabledJournal>();
};

// A flush waits below while the disable is asked for: the disable drains it, then closes; a read that
// arrives meanwhile is refused at once.
TEST_F(CacheTransitionTest, ADisableWaitsForTheOperationThatRuns)
{
    ASSERT_EQ(MakeAdapter(), NOTHING_THROWN);
    Listen();
    ASSERT_EQ(Put(0, 1, 1), NOTHING_THROWN);
    backend->gate = gateRef;
    backend->holdPuts = {0};
    std::future<void> flush = Send(&CacheControl::ForceFlush);
    backend->AwaitHeld(1);
    std::future<void> disable = Send(&CacheControl::DisableCache, FlushPolicy::NoFlush);
    // Sent after the disable: handled once it waits for the flush.
    EXPECT_EQ(Get(0, 1), "error: Cache stopping.");
    EXPECT_EQ(journal->States(), "");
    OpenGate();
    disable.get();
    ASSERT_EQ(flush.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_NO_THROW(flush.get());
    EXPECT_EQ(journal->States(), "off ");
    EXPECT_FALSE(Info().enabled);
    // The flushed page reached the stage below before the close.
    EXPECT_EQ(backend->files[file].count(0), 1u);
    EXPECT_TRUE(Get(0, 1).rfind("0:1", 0) == 0) << Get(0, 1);
}

// An enable held in its transition (the scheduler's registration waits) refuses a put; once it has
// returned, puts get in.
TEST_F(CacheTransitionTest, APutDuringAnEnableIsRefused)
{
    ASSERT_EQ(MakeAdapter(), NOTHING_THROWN);
    Control(&CacheControl::DisableCache, FlushPolicy::NoFlush);
    scheduler->gate = gateRef;
    std::future<void> enable = Send(&CacheControl::EnableCache, BlockStore::CacheResetPolicy::Keep);
    scheduler->AwaitRegistrations(2);
    EXPECT_EQ(Put(0, 1, 1), "Cache stopping.");
    OpenGate();
    enable.get();
    EXPECT_TRUE(Info().enabled);
    EXPECT_EQ(Put(0, 1, 1), NOTHING_THROWN);
}

// Transitions asked for while one waits run after it, on the state it left: an enable asked for during a
// disable opens the cache again, a second disable finds it closed and does nothing.
TEST_F(CacheTransitionTest, TransitionsAskedForTogetherRunOneAfterTheOther)
{
    struct Row
    {
        std::vector<char> then; // 'E' enable, 'D' disable, after a first disable that waits
        std::string states;
        bool enabled;
    };
    const Row rows[] = {
        {{'E'}, "off on ", true},
        {{'D'}, "off ", false},
        {{'D', 'E'}, "off on ", true},
        {{'E', 'D'}, "off on off ", false},
    };
    for (size_t i = 0; i < std::size(rows); ++i)
    {
        const Row& row = rows[i];
        SCOPED_TRACE(std::string(row.then.begin(), row.then.end()));
        journal = std::make_shared<EnabledJournal>();
        system.StopActor(gateRef, 60);
        gateRef = system.CreateActorOf("Gate" + std::to_string(i), [] { return new GateActor(); });
        ASSERT_EQ(MakeAdapter(), NOTHING_THROWN);
        Listen();
        ASSERT_EQ(Put(0, 1, 1), NOTHING_THROWN);
        backend->gate = gateRef;
        backend->holdPuts = {0};
        const int held = backend->Held();
        std::future<void> flush = Send(&CacheControl::ForceFlush);
        backend->AwaitHeld(held + 1);
        std::vector<std::future<void>> transitions;
        transitions.push_back(Send(&CacheControl::DisableCache, FlushPolicy::Flush));
        for (char step : row.then)
            transitions.push_back(step == 'E' ? Send(&CacheControl::EnableCache, BlockStore::CacheResetPolicy::Keep)
                                              : Send(&CacheControl::DisableCache, FlushPolicy::Flush));
        OpenGate();
        flush.get();
        for (std::future<void>& transition : transitions)
            EXPECT_NO_THROW(transition.get());
        EXPECT_EQ(journal->States(), row.states);
        EXPECT_EQ(Info().enabled, row.enabled);
        backend->gate.reset();
        backend->holdPuts.clear();
        StopAdapter();
    }
}

// The scheduler answers the enable's registration with its current limit, which reaches the actor during the
// transition: the engine still gets it once the enable is over (here 0, the stage below out of reach).
TEST_F(CacheTransitionTest, TheLimitReportedAtRegistrationReachesTheEngine)
{
    scheduler->limit = 0;
    ASSERT_EQ(MakeAdapter(), NOTHING_THROWN);
    EXPECT_EQ(Control(&CacheControl::GetCachePerformance).backendWritesLimit, 0u);
    scheduler->limit = 4;
    Control(&CacheControl::DisableCache, FlushPolicy::NoFlush);
    Control(&CacheControl::EnableCache, BlockStore::CacheResetPolicy::Keep);
    EXPECT_EQ(Control(&CacheControl::GetCachePerformance).backendWritesLimit, 40u);
}

} // namespace
