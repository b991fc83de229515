#pragma once
// The dispatcher of the runtime: a ready queue of hosts that have work, run in turns on the workers of a
// thread pool.
//
//   Tell -> host pushes into its mailbox -> Schedule: CAS scheduled flag 0->1 -> EnqueueMailbox
//   EnqueueMailbox: append to the ready queue; post one turn (unless the hand-off rule applies)
//   turn: pop host -> flag = 0 -> (no messages, or CAS 0->1 fails: next host) -> batch of <= 10
//         -> more messages and others ready? re-enqueue and take the next : keep serving this host
//         (a host left empty leaves the queue; others still waiting get a helper turn)
//
// Hand-off: when the sender is a host of this dispatcher, is being run by the calling worker's turn and
// has nothing else queued, nothing is posted; the worker takes the target from the ready queue when the
// sender's batch ends, so a message between two actors runs on the same thread without a switch.
//
// Invariants: a mailbox is processed by at most one thread (only the holder of its flag pulls); no
// message is left unnoticed (producers push then CAS; turns clear the flag then check for messages,
// both sequentially consistent). Neither spin lock is held across Invoke, GetPriority or a post.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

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
    ThreadPoolDispatcher(unsigned threadCount, ThreadingConfig config);
    ~ThreadPoolDispatcher() override;

    void Schedule(std::shared_ptr<MessageInvoker> invoker, ActorHostBase* sender) override;
    void Deliver(std::shared_ptr<MessageInvoker> invoker) override;
    std::unique_ptr<Mailbox> CreateMailbox() override { return std::make_unique<PriorityMailbox>(); }

    ThreadPool& GetThreadPool() { return m_pool; }
    // Stops the workers (queued turns are dropped); the destructor does it too. Messages told afterwards
    // are not run: queries among them are rejected with ActorStoppedException at once.
    void Stop();

private:
    void EnqueueMailbox(std::shared_ptr<MessageInvoker> invoker, ActorHostBase* sender);
    void Turn();
    // Posts a turn unless one is waiting to start already.
    void PostTurn();
    void RejectAfterStop(MessageInvoker* invoker);

    ThreadPool m_pool;
    MailboxProcessingStrategy m_strategy;
    SpinLock m_lock;
    std::deque<std::shared_ptr<MessageInvoker>> m_ready;
    // m_ready.size(), published for readers that do not take the lock.
    std::atomic<size_t> m_readyCount{0};
    std::atomic<bool> m_stopped{false};
    // Turns posted and not yet started.
    std::atomic<int32_t> m_pendingTurns{0};
    int32_t m_postLimit;
};
