#pragma once
// The dispatcher of the runtime: worker threads, each with a ready queue of hosts that have work, run in
// turns of at most 10 steps; idle workers take work from the others.
//
//   Tell -> host pushes into its mailbox -> Schedule: CAS scheduled flag 0->1 -> enqueue the host:
//             on a worker of this dispatcher: at the back of that worker's own queue
//             elsewhere (outside threads, other dispatchers): at the back of the shared queue
//           -> wake an idle worker, unless one is spinning already or the hand-off rule applies
//   worker: own queue (the shared one first every 61st time) -> shared queue -> steal half of another
//           worker's queue -> nothing: spin a little (about 20 us), then sleep until woken or a while
//           passes (10 ms, doubling while idle up to 1.28 s)
//   turn:   flag = 0 -> (no messages, or CAS 0->1 fails: done) -> batch of <= 10
//           -> more messages and others queued here? back of the own queue : keep serving this host
//
// Hand-off: a host told by the host a worker is running, onto that worker's empty queue, runs on that worker
// when the running host's batch ends: no worker is woken for it and none takes it while it is alone there,
// so a message between two actors runs on the same thread without a switch, in the order of the batches.
// A second host queued there wakes an idle worker, which steals.
//
// Invariants: a mailbox is processed by at most one thread (only the holder of its flag pulls); no message
// is left unnoticed (producers push then CAS; turns clear the flag then check for messages, all
// sequentially consistent); no queued host is left unnoticed (a worker about to sleep announces it, then
// looks at every queue once more; producers queue, then look for sleepers). A sleep that times out takes a
// lone handed-off host from a worker that has not come back for it, so a host queued behind a worker that
// blocks is run by another one. No lock is held across Invoke.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "Actors/Dispatcher.h"
#include "Actors/MessageInvoker.h"
#include "Actors/PriorityMailbox.h"
#include "Actors/ThreadPool.h"
#include "Common/Utils/SpinLock.h"

// Runs one batch of at most BATCH_SIZE steps of a mailbox; returns the number of steps run.
class MailboxProcessingStrategy
{
public:
    static constexpr unsigned BATCH_SIZE = 10;
    unsigned ProcessMailbox(MessageInvoker* invoker) const;
};

class ThreadPoolDispatcher : public Dispatcher
{
public:
    // The worker count: ThreadPool::ComputeThreadCount(threadCount, config, hardware threads). A worker that
    // cannot be started fails the constructor with std::system_error "thread constructor failed" (logged),
    // after the workers already started are joined.
    ThreadPoolDispatcher(unsigned threadCount, ThreadingConfig config);
    ~ThreadPoolDispatcher() override;

    // The sender is not needed: a worker knows the host it runs (see the hand-off rule).
    void Schedule(std::shared_ptr<MessageInvoker> invoker, ActorHostBase* sender) override;
    void Deliver(std::shared_ptr<MessageInvoker> invoker) override;
    std::unique_ptr<Mailbox> CreateMailbox() override { return std::make_unique<PriorityMailbox>(); }

    size_t GetThreadCount() const { return m_workers.size(); }
    // Stops the workers; the destructor does it too. Hosts still queued then, and messages told
    // afterwards, are not run: queries among them are rejected with ActorStoppedException at once.
    // Called from a thread that is not one of the workers; a second call does nothing.
    void Stop();

private:
    struct Worker;
    struct ReadyQueue
    {
        SpinLock lock;
        std::deque<std::shared_ptr<MessageInvoker>> hosts;
        // hosts.size(), published for readers that do not take the lock.
        std::atomic<size_t> size{0};
    };

    void Enqueue(std::shared_ptr<MessageInvoker> invoker);
    void WorkerLoop(Worker& worker);
    std::shared_ptr<MessageInvoker> FindWork(Worker& worker);
    std::shared_ptr<MessageInvoker> Steal(Worker& thief);
    void RunTurn(Worker& worker, std::shared_ptr<MessageInvoker> invoker);
    // Spins for a while, then sleeps, until there is work or the dispatcher stops.
    std::shared_ptr<MessageInvoker> Idle(Worker& worker);
    // Whether a host waits for any worker (lone hosts handed off to their worker do not count).
    bool AnyQueued() const;
    // Wakes one sleeping worker, unless a worker is spinning (it will find the work).
    void WakeOne();
    void RejectAfterStop(MessageInvoker* invoker);

    static void Push(ReadyQueue& queue, std::shared_ptr<MessageInvoker> invoker);
    static std::shared_ptr<MessageInvoker> Pop(ReadyQueue& queue);

    MailboxProcessingStrategy m_strategy;
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::vector<std::thread> m_threads;
    ReadyQueue m_shared;
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_joined{false};
    std::atomic<int32_t> m_spinning{0};
    std::atomic<int32_t> m_sleeping{0};
    int32_t m_maxSpinning;
};
