#pragma once
// AwsThreadPool<TaskResult>: blocking functions run on a fixed number of executor threads, their results
// (or exceptions) handed back to the resumable actor that started them, which awaits them without
// blocking its thread.
//
//   auto task = pool.StartAsyncTask([=] { return BlockingCall(); });   // on the actor's coroutine
//   TaskResult result = pool.AwaitTask(task);                          // suspends; rethrows a failure
//
// Every task is settled exactly once, by the first of: its answer, its own exception, a drop. A drop
// (DropUnfinishedRequests, Resize, destruction) fails every task not yet awaited to its end with
// RequestDroppedException "Dropped."; a function still running goes on to its end on its thread and its
// result is discarded. Queued functions of an executor that is replaced or destroyed never run.
//
//   Resize(n)     drops the unfinished tasks, puts an executor of n threads in place and destroys the old
//                 one, which waits for the functions running on it
//   destruction   the executor first (running functions end and still answer), then the drop
//
// The executor: a fixed number of threads, an unbounded queue in submission order, destruction that
// waits for running functions and drops queued ones (Actors/ThreadPool).
//
// The owner destroys the pool in its OnStop: an executor thread delivering an answer briefly holds a
// reference to the owning actor, and must not be the one that destroys it (and so joins itself).
//
// Thread-safety: StartAsyncTask, AwaitTask, DropUnfinishedRequests, Resize and destruction run on the
// owning actor's thread only (the set of unfinished tasks has no lock). Executor threads reach a task
// only through a weak pointer. An await that ends after the pool is gone leaves the pool alone.

#include <exception>
#include <functional>
#include <memory>
#include <unordered_set>
#include <utility>

#include "Actors/AsyncTask.h"
#include "Actors/RequestDroppedException.h"
#include "Actors/ResumableActor.h"
#include "Actors/ThreadPool.h"
#include "Common/Exception/Exception.h"

// Ends the executor's loop without waiting: functions running go on to their end, queued ones never
// start. The threads are joined when the executor is destroyed.
void StopExecutorQueue(ThreadPool& executor);

template <class TaskResult> class AwsThreadPool
{
public:
    class Task
    {
    public:
        Task() : m_async(std::make_shared<AsyncTask<TaskResult>>()) {}
        void Answer(TaskResult&& result) { m_async->Complete(std::move(result)); }
        void Reject(std::exception_ptr error) { m_async->Fail(std::move(error)); }
        const FutureRef<TaskResult>& GetFuture() const { return m_async->GetFuture(); }

    private:
        std::shared_ptr<AsyncTask<TaskResult>> m_async;
    };
    using TaskPtr = std::shared_ptr<Task>;

    explicit AwsThreadPool(unsigned size) : m_unfinished(std::make_shared<TaskSet>())
    {
        m_unfinished->max_load_factor(1.0f);
        m_executor = MakeExecutor(size);
    }
    ~AwsThreadPool()
    {
        m_executor.reset();
        DropUnfinishedRequests();
    }
    AwsThreadPool(const AwsThreadPool&) = delete;
    AwsThreadPool& operator=(const AwsThreadPool&) = delete;

    size_t Size() const { return m_executor->GetThreadCount(); }
    size_t UnfinishedCount() const { return m_unfinished->size(); }

    TaskPtr StartAsyncTask(std::function<TaskResult()> fn)
    {
        auto task = std::make_shared<Task>();
        m_unfinished->insert(task);
        m_executor->Post(
            [fn = std::move(fn), weak = std::weak_ptr<Task>(task)]
            {
                try
                {
                    TaskResult result = fn();
                    if (TaskPtr alive = weak.lock())
                        alive->Answer(std::move(result));
                }
                catch (...)
                {
                    if (TaskPtr alive = weak.lock())
                        alive->Reject(std::current_exception());
                }
            });
        return task;
    }

    TaskResult AwaitTask(const TaskPtr& task)
    {
        // The guard holds the set weakly: an actor stopped while it waited may resume after the pool
        // is gone.
        struct Remove
        {
            std::weak_ptr<TaskSet> set;
            const TaskPtr& task;
            ~Remove()
            {
                if (auto alive = set.lock())
                    alive->erase(task);
            }
        } remove{m_unfinished, task};
        return CurrentActor()->Await(task->GetFuture());
    }

    void DropUnfinishedRequests()
    {
        TaskSet dropped;
        dropped.swap(*m_unfinished);
        for (const TaskPtr& task : dropped)
            task->Reject(std::make_exception_ptr(
                MakeExceptionWrapper(RequestDroppedException("Dropped."), __PRETTY_FUNCTION__, __FILE__, __LINE__)));
    }

    void Resize(unsigned size)
    {
        std::unique_ptr<ThreadPool> previous = std::exchange(m_executor, MakeExecutor(size));
        // The old queue is closed before the drop: a function that ends meanwhile hands its thread no
        // queued task.
        StopExecutorQueue(*previous);
        DropUnfinishedRequests();
        previous.reset();
    }

private:
    using TaskSet = std::unordered_set<TaskPtr>;

    static std::unique_ptr<ThreadPool> MakeExecutor(unsigned size)
    {
        return std::make_unique<ThreadPool>(size == 0 ? 1 : size, ThreadingConfig{});
    }

    std::shared_ptr<TaskSet> m_unfinished;
    std::unique_ptr<ThreadPool> m_executor;
};
