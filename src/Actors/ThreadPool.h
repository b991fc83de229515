#pragma once
// The worker threads of the actor runtime: one Boost.Asio io_context, a work guard that keeps its loop
// alive while idle, and the threads that run the loop. Work arrives as posted handlers (Post, or the
// io_context directly) and as timers (EnqueueAfter).
//
// Thread count: an explicit count is used as given; 0 computes hardware threads x hardwarePercent / 100
// (unsigned, truncating), raised to minThreads, capped at maxThreads. With 4, 16, 80: 2 hardware
// threads give 4, 8 give 6, 12 give 9, 24 and more give 16, 0 reported give 4.
//
// Workers run the loop under ExecuteGuardedAndRethrow: handlers are expected to contain their own errors.
// Stop() stops the loop and joins the workers (a second call does nothing); queued handlers and pending
// timers are then destroyed without running. The constructor, Stop and the destructor are called from a
// thread that is not one of the workers.
//
// A worker that cannot be started fails the constructor with std::system_error "thread constructor failed"
// (and the system's reason), after the workers already started are joined.
//
// A pool built with `runtimeThreads` marks its workers as threads of the actor runtime: blocking outside
// calls (ExternCall) from them are refused, see ValidateBlockingCall.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace boost::asio
{
class io_context;
}

struct ThreadingConfig
{
    uint32_t minThreads = 4;
    uint32_t maxThreads = 16;
    uint32_t hardwarePercent = 80;
};

class ThreadPool
{
public:
    ThreadPool(unsigned threadCount, ThreadingConfig config, bool runtimeThreads = false);
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    ~ThreadPool();

    // The number of workers for the constructor's arguments on a machine with `hardwareThreads`.
    static unsigned ComputeThreadCount(unsigned threadCount, const ThreadingConfig& config, unsigned hardwareThreads);

    void Stop();
    bool IsStopped() const;

    // Runs `task` once on a worker after `delay` (as soon as a worker is free for 0 or less). A task whose
    // pool stops first is destroyed without running.
    template <class F> void EnqueueAfter(F&& task, const std::chrono::milliseconds& delay)
    {
        EnqueueTaskAfter(std::make_unique<TaskOf<std::decay_t<F>>>(std::forward<F>(task)), delay);
    }
    // Runs `handler` once on a worker (unless the pool stops first).
    void Post(std::function<void()> handler);

    boost::asio::io_context& GetIoContext();
    size_t GetThreadCount() const { return m_workers.size(); }

    // True on a worker of a pool built with `runtimeThreads`.
    static bool IsRuntimeThread();
    // Marks the calling thread as a thread of the actor runtime (used by pools of other kinds).
    static void MarkRuntimeThread();

private:
    struct Task
    {
        virtual ~Task() = default;
        virtual void Run() = 0;
    };
    template <class F> struct TaskOf : Task
    {
        explicit TaskOf(F f) : function(std::move(f)) {}
        void Run() override { function(); }
        F function;
    };
    struct Impl;

    void Init(unsigned count);
    void EnqueueTaskAfter(std::unique_ptr<Task> task, const std::chrono::milliseconds& delay);
    void WorkerBody();

    std::unique_ptr<Impl> m_impl;
    std::vector<std::unique_ptr<std::thread>> m_workers;
    bool m_runtimeThreads;
};
