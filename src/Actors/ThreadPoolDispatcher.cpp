#include "Actors/ThreadPoolDispatcher.h"

#include <mutex>

#include "Actors/ActorHostBase.h"
#include "Actors/ActorStoppedException.h"
#include "Actors/Query.h"
#include "Common/Exception/Exception.h"
#include "Common/Profile/ProfileScope.h"

namespace
{
// The invoker whose batch the calling worker is running, for the hand-off rule.
thread_local MessageInvoker* t_currentInvoker = nullptr;

struct CurrentInvokerScope
{
    explicit CurrentInvokerScope(MessageInvoker* invoker) : previous(t_currentInvoker) { t_currentInvoker = invoker; }
    ~CurrentInvokerScope() { t_currentInvoker = previous; }
    MessageInvoker* previous;
};
} // namespace

unsigned MailboxProcessingStrategy::ProcessMailbox(MessageInvoker* invoker) const
{
    Mailbox* mailbox = invoker->GetMailbox();
    for (unsigned step = 0; step < BATCH_SIZE; ++step)
    {
        if (!mailbox->HasMoreMessages())
            return step;
        if (std::unique_ptr<Message> message = mailbox->PullMessage())
            invoker->Invoke(std::move(message));
    }
    return BATCH_SIZE;
}

ThreadPoolDispatcher::ThreadPoolDispatcher(unsigned threadCount, ThreadingConfig config)
    : m_pool(threadCount, config, true), m_postLimit(1)
{
}

ThreadPoolDispatcher::~ThreadPoolDispatcher()
{
    Stop();
    // Releasing a host may tell messages (its mailbox rejects queries), which may queue hosts again.
    for (;;)
    {
        std::deque<std::shared_ptr<MessageInvoker>> ready;
        {
            std::lock_guard<SpinLock> lock(m_lock);
            ready.swap(m_ready);
            m_readyCount.store(0);
        }
        if (ready.empty())
            break;
    }
}

void ThreadPoolDispatcher::Stop()
{
    m_stopped.store(true);
    m_pool.Stop();
}

void ThreadPoolDispatcher::Schedule(std::shared_ptr<MessageInvoker> invoker, ActorHostBase* sender)
{
    int32_t expected = 0;
    if (!invoker->GetMailbox()->ScheduledFlag().compare_exchange_strong(expected, 1, std::memory_order_seq_cst))
        return;
    EnqueueMailbox(std::move(invoker), sender);
}

void ThreadPoolDispatcher::Deliver(std::shared_ptr<MessageInvoker> invoker)
{
    Mailbox* mailbox = invoker->GetMailbox();
    if (!mailbox->HasMoreMessages())
        return;
    int32_t expected = 0;
    if (!mailbox->ScheduledFlag().compare_exchange_strong(expected, 1, std::memory_order_seq_cst))
        return;
    m_strategy.ProcessMailbox(invoker.get());
    EnqueueMailbox(std::move(invoker), nullptr);
}

void ThreadPoolDispatcher::EnqueueMailbox(std::shared_ptr<MessageInvoker> invoker, ActorHostBase* sender)
{
    VELOR_PROFILE_MULTITHREADED("ThreadPoolDispatcher::EnqueueMailbox");
    if (m_stopped.load(std::memory_order_relaxed))
    {
        RejectAfterStop(invoker.get());
        return;
    }
    {
        std::lock_guard<SpinLock> lock(m_lock);
        m_ready.push_back(std::move(invoker));
        m_readyCount.store(m_ready.size(), std::memory_order_release);
    }
    // Hand-off: the worker running the sender takes the new entry when the sender's batch ends.
    if (sender && sender->GetDispatcher() == this && static_cast<MessageInvoker*>(sender) == t_currentInvoker &&
        !sender->GetMailbox()->HasMoreMessages())
        return;
    // Every turn runs until the ready queue is empty: while one waits to start, another post would only
    // wake a worker for nothing. Busy turns spread the work themselves (they re-post after each batch
    // while others are ready), so a burst still reaches every worker.
    PostTurn();
}

void ThreadPoolDispatcher::PostTurn()
{
    if (m_pendingTurns.load(std::memory_order_acquire) >= m_postLimit)
        return;
    m_pendingTurns.fetch_add(1, std::memory_order_acq_rel);
    m_pool.Post([this] { Turn(); });
}

void ThreadPoolDispatcher::Turn()
{
    m_pendingTurns.fetch_sub(1, std::memory_order_acq_rel);
    for (;;)
    {
        std::shared_ptr<MessageInvoker> invoker;
        {
            std::lock_guard<SpinLock> lock(m_lock);
            if (m_ready.empty())
                return;
            invoker = std::move(m_ready.front());
            m_ready.pop_front();
            m_readyCount.store(m_ready.size(), std::memory_order_release);
        }
        Mailbox* mailbox = invoker->GetMailbox();
        for (;;)
        {
            mailbox->ScheduledFlag().store(0, std::memory_order_seq_cst);
            if (!mailbox->HasMoreMessages())
                break;
            int32_t expected = 0;
            if (!mailbox->ScheduledFlag().compare_exchange_strong(expected, 1, std::memory_order_seq_cst))
                break;
            {
                CurrentInvokerScope scope(invoker.get());
                m_strategy.ProcessMailbox(invoker.get());
            }
            // The length as of the last change under the lock: a hint, read without taking it.
            const size_t length = m_readyCount.load(std::memory_order_acquire);
            if (length >= 1 && mailbox->HasMoreMessages())
            {
                // Others wait: this host goes to the back of the queue.
                EnqueueMailbox(invoker, nullptr);
                break;
            }
            // This host has nothing left; it leaves the queue at the next step instead of being queued
            // again empty. Other hosts still waiting get a helper turn, so a burst reaches every worker.
            if (length > 1)
                PostTurn();
        }
    }
}

void ThreadPoolDispatcher::RejectAfterStop(MessageInvoker* invoker)
{
    // No worker will run this mailbox again: fail its queries so that no caller waits forever.
    Mailbox* mailbox = invoker->GetMailbox();
    while (std::unique_ptr<Message> message = mailbox->PullMessage())
        if (auto* query = dynamic_cast<QueryBase*>(message.get()))
            query->Reject(std::make_exception_ptr(
                MakeExceptionWrapper(ActorStoppedException(), __PRETTY_FUNCTION__, __FILE__, __LINE__)));
    mailbox->ScheduledFlag().store(0, std::memory_order_seq_cst);
}
