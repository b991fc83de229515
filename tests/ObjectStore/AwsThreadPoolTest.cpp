// The executor task pool under a driver actor: functions held on gates that the test opens, so that each
// row fixes which tasks run, wait in the queue or have ended when the pool drops, resizes or goes.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "Actors/ActorSystem.h"
#include "Actors/CallableActor.h"
#include "Actors/ExternCall.h"
#include "ObjectStore/HttpStore/Helpers/AwsThreadPool.h"

namespace
{
// One function of the pool: tells when it starts, waits for its gate, then returns its id or throws.
struct Gates
{
    struct Gate
    {
        std::promise<void> started;
        std::promise<void> open;
        std::shared_future<void> opened{open.get_future().share()};
        std::atomic<bool> ran{false};
        bool throws = false;
        // The task's future, set by the driver when the task starts.
        std::shared_ptr<FutureMessage> future;
    };
    std::mutex mutex;
    std::map<int, std::shared_ptr<Gate>> gates;
    // Set by the driver when a resize or the destruction begins on the actor's thread.
    std::promise<void> reshaping;

    // True once the task of `id` has been settled (answered, failed or dropped).
    bool Settled(int id)
    {
        std::lock_guard lock(mutex);
        auto found = gates.find(id);
        return found != gates.end() && found->second->future && found->second->future->IsReady();
    }
    // Whatever the function of a gate waits for after its gate opened (nothing when empty).
    std::function<bool()> thenWaitFor;

    std::shared_ptr<Gate> Of(int id)
    {
        std::lock_guard lock(mutex);
        auto& gate = gates[id];
        if (!gate)
            gate = std::make_shared<Gate>();
        return gate;
    }
};

class PoolDriverBase
{
public:
    virtual ~PoolDriverBase() = default;
    virtual void Start(int id) = 0;
    // The task's value as text, or "! " and the failure's text.
    virtual std::string Await(int id) = 0;
    virtual void Drop() = 0;
    virtual void Resize(unsigned size) = 0;
    virtual void Destroy() = 0;
    virtual size_t Unfinished() = 0;
};

class PoolDriver : public CallableActor<PoolDriverBase>
{
public:
    PoolDriver(Gates* gates, unsigned size) : m_gates(gates), m_size(size) {}

    // As the HTTP store does: the pool's threads end with the actor's stop, so none of them can hold the
    // last reference to the actor (an answer being delivered) when it is destroyed.
    void OnStop() override
    {
        m_pool.reset();
        CallableActor::OnStop();
    }

    void Start(int id) override
    {
        if (!m_pool)
            m_pool = std::make_unique<AwsThreadPool<int>>(m_size);
        auto gate = m_gates->Of(id);
        m_tasks[id] = m_pool->StartAsyncTask(
            [gate, id, gates = m_gates]
            {
                gate->ran = true;
                gate->started.set_value();
                gate->opened.wait();
                // An event no time bounds: the drop of another task, settled on the actor's thread.
                while (gates->thenWaitFor && !gates->thenWaitFor())
                    std::this_thread::yield();
                if (gate->throws)
                    VELOR_THROW(InvalidStateException("function failed"));
                return id;
            });
        std::lock_guard lock(m_gates->mutex);
        gate->future = m_tasks[id]->GetFuture();
    }
    std::string Await(int id) override
    {
        const auto task = m_tasks.at(id);
        try
        {
            return std::to_string(m_pool ? m_pool->AwaitTask(task) : AwaitWithoutPool(task));
        }
        catch (const std::exception& e)
        {
            return std::string("! ") + GetExceptionInnerWhat(e);
        }
    }
    void Drop() override { m_pool->DropUnfinishedRequests(); }
    void Resize(unsigned size) override
    {
        m_gates->reshaping.set_value();
        m_pool->Resize(size);
    }
    void Destroy() override
    {
        m_gates->reshaping.set_value();
        m_pool.reset();
    }
    size_t Unfinished() override { return m_pool ? m_pool->UnfinishedCount() : 0; }

private:
    // An await that outlives the pool: the task's future still settles.
    int AwaitWithoutPool(const AwsThreadPool<int>::TaskPtr& task) { return CurrentActor()->Await(task->GetFuture()); }

    Gates* m_gates;
    unsigned m_size;
    std::unique_ptr<AwsThreadPool<int>> m_pool;
    std::map<int, AwsThreadPool<int>::TaskPtr> m_tasks;
};

struct PoolHarness
{
    explicit PoolHarness(unsigned size)
    {
        driver = system.CreateActorOf("PoolDriver", [this, size] { return new PoolDriver(&gates, size); });
    }
    ~PoolHarness()
    {
        {
            std::lock_guard lock(gates.mutex);
            for (auto& [id, gate] : gates.gates)
                try
                {
                    gate->open.set_value();
                }
                catch (const std::future_error&)
                {
                }
        }
        system.Destroy(30);
    }
    template <class Method, class... Args> auto Call(Method method, Args&&... args)
    {
        return ExternCall(MessagePriority::Normal, driver, method, std::forward<Args>(args)...);
    }
    std::future<std::string> AwaitAsync(int id)
    {
        return ExternAsync(MessagePriority::Normal, driver, &PoolDriverBase::Await, id);
    }
    void Open(int id) { gates.Of(id)->open.set_value(); }
    void WaitStarted(int id) { gates.Of(id)->started.get_future().wait(); }
    bool Ran(int id) { return gates.Of(id)->ran; }

    Gates gates;
    ActorSystem system;
    std::shared_ptr<ActorRefBase> driver;
};
} // namespace

TEST(AwsThreadPoolTest, AnswersFailuresAndDropsSettleEachTaskOnce)
{
    PoolHarness harness(1);
    harness.Call(&PoolDriverBase::Start, 1);
    harness.Call(&PoolDriverBase::Drop);
    harness.Open(1);
    EXPECT_EQ(harness.Call(&PoolDriverBase::Await, 1), "! Dropped.") << "a drop settles the task first";

    harness.gates.Of(2)->throws = true;
    harness.Call(&PoolDriverBase::Start, 2);
    harness.Open(2);
    EXPECT_EQ(harness.Call(&PoolDriverBase::Await, 2), "! function failed");
    harness.Call(&PoolDriverBase::Start, 3);
    harness.Open(3);
    EXPECT_EQ(harness.Call(&PoolDriverBase::Await, 3), "3");
    EXPECT_EQ(harness.Call(&PoolDriverBase::Unfinished), 0u) << "an await ends its task's place in the set";
    harness.Call(&PoolDriverBase::Drop);
    harness.Call(&PoolDriverBase::Drop);
}

TEST(AwsThreadPoolTest, ADroppedRunningCallIsNotWaitedForAndItsResultIsDiscarded)
{
    PoolHarness harness(1);
    harness.Call(&PoolDriverBase::Start, 1);
    harness.WaitStarted(1);
    auto awaited = harness.AwaitAsync(1);
    harness.Call(&PoolDriverBase::Drop);
    EXPECT_EQ(awaited.get(), "! Dropped.") << "resumed while the function still runs";
    harness.Open(1);
    harness.Call(&PoolDriverBase::Start, 2);
    harness.Open(2);
    EXPECT_EQ(harness.Call(&PoolDriverBase::Await, 2), "2") << "the thread is free again";
}

TEST(AwsThreadPoolTest, ResizeDropsQueuedTasksThatThenNeverRun)
{
    PoolHarness harness(1);
    harness.gates.thenWaitFor = [&]
    { return harness.gates.Settled(1) && harness.gates.Settled(2) && harness.gates.Settled(3); };
    harness.Call(&PoolDriverBase::Start, 1);
    harness.WaitStarted(1);
    harness.Call(&PoolDriverBase::Start, 2);
    harness.Call(&PoolDriverBase::Start, 3);
    auto first = harness.AwaitAsync(1);
    auto second = harness.AwaitAsync(2);
    // The resize waits on the actor's thread for the running function: it is opened once the resize
    // has begun and ends only after the drop settled all three tasks, so no queued task can reach the
    // thread first and the running one cannot answer before the drop.
    auto resized = ExternAsync(MessagePriority::Normal, harness.driver, &PoolDriverBase::Resize, 2u);
    harness.gates.reshaping.get_future().wait();
    harness.Open(1);
    resized.get();
    EXPECT_EQ(first.get(), "! Dropped.");
    EXPECT_EQ(second.get(), "! Dropped.");
    EXPECT_EQ(harness.Call(&PoolDriverBase::Await, 3), "! Dropped.");
    EXPECT_FALSE(harness.Ran(2));
    EXPECT_FALSE(harness.Ran(3));
    harness.Call(&PoolDriverBase::Start, 4);
    harness.Call(&PoolDriverBase::Start, 5);
    harness.WaitStarted(4);
    harness.WaitStarted(5);
    harness.Open(4);
    harness.Open(5);
    EXPECT_EQ(harness.Call(&PoolDriverBase::Await, 4) + harness.Call(&PoolDriverBase::Await, 5), "45")
        << "two threads after the resize";
}

TEST(AwsThreadPoolTest, ARunningTaskStillAnswersWhileThePoolIsDestroyed)
{
    PoolHarness harness(1);
    harness.Call(&PoolDriverBase::Start, 1);
    harness.WaitStarted(1);
    auto running = harness.AwaitAsync(1);
    auto destroyed = ExternAsync(MessagePriority::Normal, harness.driver, &PoolDriverBase::Destroy);
    harness.gates.reshaping.get_future().wait();
    harness.Open(1);
    destroyed.get();
    EXPECT_EQ(running.get(), "1") << "the await ends after its pool is gone and leaves it alone";
}
