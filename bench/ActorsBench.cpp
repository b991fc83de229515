// Actor runtime hot paths beside their reference, the same shapes on the C++ Actor Framework
// (VELOR_HAVE_CAF) with the same number of threads: the same actors, the same messages, the same
// hand-offs between actors and from an outside thread. Each iteration runs a batch; items are messages or
// round trips. Beside the wall time each reports the CPU time the whole process spent per iteration
// (cpu_ns_per_iter): a runtime can finish first and still burn more.
//
//   BM_ActorPingPong      two actors hand a counter back and forth BATCH times
//   BM_ActorRequestReply  one actor asks another BATCH times in turn, awaiting each answer
//   BM_ActorFanOut        one actor asks FAN_OUT actors at once and awaits all answers
//   BM_ExternCall         an outside thread calls an actor and blocks for the answer (beside a plain
//                         thread hand-off through a promise, BM_ExternCall_Baseline)

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "Actors/ActorSystem.h"
#include "Actors/CallableActor.h"
#include "Actors/ExternCall.h"
#include "Actors/ThreadPool.h"
#include "BenchSupport.h"

#if defined(VELOR_HAVE_CAF) && __has_include(<caf/all.hpp>)
#include <caf/all.hpp>
#define VELOR_BENCH_CAF 1
#endif

namespace
{
constexpr int BATCH = 1000;
constexpr int FAN_OUT = 1000;

unsigned RuntimeThreads()
{
    return ThreadPool::ComputeThreadCount(0, ThreadingConfig{4, 16, 80}, std::thread::hardware_concurrency());
}

// ---- the actor runtime ----------------------------------------------------------------------------

struct Ball : Message
{
    Ball(int remaining, std::promise<void>* done) : remaining(remaining), done(done) {}
    int remaining;
    std::promise<void>* done;
};

class Player : public Actor
{
public:
    explicit Player(ActorRef* other) : m_other(other) {}
    void OnReceive(std::unique_ptr<Message> message) override
    {
        auto* ball = static_cast<Ball*>(message.get());
        if (ball->remaining == 0)
        {
            ball->done->set_value();
            return;
        }
        (*m_other)->Tell(std::make_unique<Ball>(ball->remaining - 1, ball->done), GetHost());
    }

private:
    ActorRef* m_other;
};

class EchoBase
{
public:
    virtual ~EchoBase() = default;
    virtual int Echo(int value) = 0;
};

class EchoActor : public CallableActor<EchoBase>
{
public:
    int Echo(int value) override { return value; }
};

class DriverBase
{
public:
    virtual ~DriverBase() = default;
    virtual int Sequential(int count) = 0;
    virtual int FanOut(int count) = 0;
};

class DriverActor : public CallableActor<DriverBase>
{
public:
    DriverActor(ActorRef* echo, std::vector<ActorRef>* fan) : m_echo(echo), m_fan(fan) {}
    int Sequential(int count) override
    {
        int sum = 0;
        for (int i = 0; i < count; ++i)
            sum += Await(MessagePriority::Normal, *m_echo, &EchoBase::Echo, i);
        return sum;
    }
    int FanOut(int count) override
    {
        std::vector<std::shared_ptr<Future<int>>> futures;
        futures.reserve(count);
        for (int i = 0; i < count; ++i)
            futures.push_back(Async(MessagePriority::Normal, (*m_fan)[i], &EchoBase::Echo, i));
        AwaitAll(futures.begin(), futures.end());
        int sum = 0;
        for (auto& future : futures)
            sum += future->Get();
        return sum;
    }

private:
    ActorRef* m_echo;
    std::vector<ActorRef>* m_fan;
};

struct Runtime
{
    Runtime()
    {
        ping = system.CreateActorOf("Ping", [this] { return new Player(&pong); });
        pong = system.CreateActorOf("Pong", [this] { return new Player(&ping); });
        echo = system.CreateActorOf("Echo", [] { return new EchoActor(); });
        for (int i = 0; i < FAN_OUT; ++i)
            fan.push_back(system.CreateActorOf("Fan" + std::to_string(i), [] { return new EchoActor(); }));
        driver = system.CreateActorOf("Driver", [this] { return new DriverActor(&echo, &fan); });
    }
    ActorSystem system;
    ActorRef ping, pong, echo, driver;
    std::vector<ActorRef> fan;
};

// Made on first use and torn down after the last benchmark, before main returns.
Runtime& TheRuntime()
{
    static Runtime* runtime = []
    {
        auto* made = new Runtime;
        Bench::AtEnd([made] { delete made; });
        return made;
    }();
    return *runtime;
}

void BM_ActorPingPong(benchmark::State& state)
{
    Runtime& runtime = TheRuntime();
    const Bench::ProcessCpuTime cpu;
    for (auto _ : state)
    {
        std::promise<void> done;
        runtime.ping->Tell(std::make_unique<Ball>(BATCH, &done));
        done.get_future().wait();
    }
    cpu.Report(state);
    state.SetItemsProcessed(state.iterations() * (BATCH + 1));
}
BENCHMARK(BM_ActorPingPong)->UseRealTime();

void BM_ActorRequestReply(benchmark::State& state)
{
    Runtime& runtime = TheRuntime();
    const Bench::ProcessCpuTime cpu;
    for (auto _ : state)
        benchmark::DoNotOptimize(ExternCall(MessagePriority::Normal, runtime.driver, &DriverBase::Sequential, BATCH));
    cpu.Report(state);
    state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_ActorRequestReply)->UseRealTime();

void BM_ActorFanOut(benchmark::State& state)
{
    Runtime& runtime = TheRuntime();
    const Bench::ProcessCpuTime cpu;
    for (auto _ : state)
        benchmark::DoNotOptimize(ExternCall(MessagePriority::Normal, runtime.driver, &DriverBase::FanOut, FAN_OUT));
    cpu.Report(state);
    state.SetItemsProcessed(state.iterations() * FAN_OUT);
}
BENCHMARK(BM_ActorFanOut)->UseRealTime();

void BM_ExternCall(benchmark::State& state)
{
    Runtime& runtime = TheRuntime();
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ExternCall(MessagePriority::Normal, runtime.echo, &EchoBase::Echo, ++i));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExternCall)->UseRealTime();

// ---- hand-written references ------------------------------------------------------------------------

// A thread that runs posted tasks from a mutex + condition variable queue.
class TaskThread
{
public:
    TaskThread() : m_thread([this] { Run(); }) {}
    ~TaskThread()
    {
        Post({});
        m_thread.join();
    }
    void Post(std::function<void()> task)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_ready.notify_one();
    }

private:
    void Run()
    {
        for (;;)
        {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_tasks.empty(); });
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            if (!task)
                return;
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_tasks;
    std::thread m_thread;
};

// An outside thread hands a call to another thread and blocks on its std::promise.
void BM_ExternCall_Baseline(benchmark::State& state)
{
    TaskThread server;
    int i = 0;
    for (auto _ : state)
    {
        std::promise<int> reply;
        server.Post([&reply, value = ++i] { reply.set_value(value); });
        benchmark::DoNotOptimize(reply.get_future().get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExternCall_Baseline)->UseRealTime();

#ifdef VELOR_BENCH_CAF
// ---- the C++ Actor Framework, same shapes, same thread count --------------------------------------

struct Caf
{
    static caf::actor_system_config& Config()
    {
        static caf::actor_system_config config;
        config.set("scheduler.max-threads", static_cast<size_t>(RuntimeThreads()));
        return config;
    }
    Caf() : system(Config())
    {
        auto player = [this](caf::event_based_actor* self) -> caf::behavior
        {
            return {[this, self](int remaining)
                    {
                        if (remaining == 0)
                        {
                            done.load()->set_value();
                            return;
                        }
                        self->send(caf::actor_cast<caf::actor>(self->current_sender()), remaining - 1);
                    }};
        };
        ping = system.spawn(player);
        pong = system.spawn(player);
        echo = system.spawn([]() -> caf::behavior { return {[](int value) { return value; }}; });
        for (int i = 0; i < FAN_OUT; ++i)
            fan.push_back(system.spawn([]() -> caf::behavior { return {[](int value) { return value; }}; }));
        sequential = system.spawn(
            [this](caf::event_based_actor* self) -> caf::behavior
            {
                return {[this, self](int count) -> caf::result<int>
                        {
                            auto promise = self->make_response_promise<int>();
                            auto step = std::make_shared<std::function<void(int, int)>>();
                            std::weak_ptr<std::function<void(int, int)>> weak = step;
                            *step = [this, self, count, promise, weak](int i, int sum) mutable
                            {
                                if (i == count)
                                {
                                    promise.deliver(sum);
                                    return;
                                }
                                auto next = weak.lock();
                                self->request(echo, caf::infinite, i)
                                    .then([next, i, sum](int value) { (*next)(i + 1, sum + value); });
                            };
                            (*step)(0, 0);
                            return promise;
                        }};
            });
        fanOut = system.spawn(
            [this](caf::event_based_actor* self) -> caf::behavior
            {
                return {[this, self](int count) -> caf::result<int>
                        {
                            auto promise = self->make_response_promise<int>();
                            auto left = std::make_shared<int>(count);
                            auto sum = std::make_shared<int>(0);
                            for (int i = 0; i < count; ++i)
                                self->request(fan[i], caf::infinite, i)
                                    .then(
                                        [promise, left, sum](int value) mutable
                                        {
                                            *sum += value;
                                            if (--*left == 0)
                                                promise.deliver(*sum);
                                        });
                            return promise;
                        }};
            });
    }
    caf::actor_system system;
    caf::actor ping, pong, echo, sequential, fanOut;
    std::vector<caf::actor> fan;
    std::atomic<std::promise<void>*> done{nullptr};
};

// Torn down before main returns: destroyed during process exit, the actor system corrupts the heap.
Caf& TheCaf()
{
    static Caf* caf = []
    {
        auto* made = new Caf;
        Bench::AtEnd([made] { delete made; });
        return made;
    }();
    return *caf;
}

int CafCall(Caf& caf, const caf::actor& target, int value)
{
    caf::scoped_actor self{caf.system};
    int result = 0;
    self->request(target, caf::infinite, value).receive([&](int r) { result = r; }, [](caf::error&) {});
    return result;
}

void BM_ActorPingPong_Caf(benchmark::State& state)
{
    Caf& caf = TheCaf();
    const Bench::ProcessCpuTime cpu;
    for (auto _ : state)
    {
        std::promise<void> done;
        caf.done = &done;
        caf::send_as(caf.pong, caf.ping, BATCH);
        done.get_future().wait();
    }
    cpu.Report(state);
    state.SetItemsProcessed(state.iterations() * (BATCH + 1));
}
BENCHMARK(BM_ActorPingPong_Caf)->UseRealTime();

void BM_ActorRequestReply_Caf(benchmark::State& state)
{
    Caf& caf = TheCaf();
    const Bench::ProcessCpuTime cpu;
    for (auto _ : state)
        benchmark::DoNotOptimize(CafCall(caf, caf.sequential, BATCH));
    cpu.Report(state);
    state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_ActorRequestReply_Caf)->UseRealTime();

void BM_ActorFanOut_Caf(benchmark::State& state)
{
    Caf& caf = TheCaf();
    const Bench::ProcessCpuTime cpu;
    for (auto _ : state)
        benchmark::DoNotOptimize(CafCall(caf, caf.fanOut, FAN_OUT));
    cpu.Report(state);
    state.SetItemsProcessed(state.iterations() * FAN_OUT);
}
BENCHMARK(BM_ActorFanOut_Caf)->UseRealTime();
#endif
} // namespace
