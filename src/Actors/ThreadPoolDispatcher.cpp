#include "Actors/ThreadPoolDispatcher.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include "Actors/ActorHostBase.h"
#include "Actors/ActorStoppedException.h"
#include "Actors/ExecuteGuarded.h"
#include "Actors/Query.h"
#include "Common/Exception/Exception.h"

namespace
{
// How long an idle worker looks for work before it sleeps, and how long it sleeps before looking again: the
// first sleep 10 ms, each further one without work twice as long, up to 1.28 s.
constexpr auto SPIN_TIME = std::chrono::microseconds(20);
constexpr auto SLEEP_TIME = std::chrono::milliseconds(10);
constexpr unsigned MAX_SLEEP_DOUBLINGS = 7;
// Every this many turns a worker serves the shared queue before its own, so outside calls are not
// starved by a worker whose own queue never runs dry.
constexpr unsigned SHARED_QUEUE_PERIOD = 61;

// The worker the calling thread is (dispatcher and index), for queueing on the worker's own queue.
thread_local const void* t_dispatcher = nullptr;
thread_local size_t t_workerIndex = 0;
// The invoker whose batch the calling worker is running, for the hand-off rule.
thread_local MessageInvoker* t_currentInvoker = nullptr;

struct CurrentInvokerScope
{
    explicit CurrentInvokerScope(MessageInvoker* invoker) : previous(t_currentInvoker) { t_currentInvoker = invoker; }
    ~CurrentInvokerScope() { t_currentInvoker = previous; }
    MessageInvoker* previous;
};

inline void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}
} // namespace

struct ThreadPoolDispatcher::Worker
{
    size_t index = 0;
    ReadyQueue queue;
    // Set when the last host queued here was handed off (see the header); thieves leave a lone one alone.
    std::atomic<bool> handoff{false};
    // 1 while the worker sleeps or is about to; whoever swaps it to 0 ends the sleep (and counts it).
    std::atomic<int32_t> sleeping{0};
    std::mutex mutex;
    std::condition_variable wake;
    unsigned turns = 0;
    size_t nextVictim = 0;
    // Sleeps in a row that ended without work.
    unsigned idleSleeps = 0;
};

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
{
    const unsigned count = ThreadPool::ComputeThreadCount(threadCount, config, std::thread::hardware_concurrency());
    m_maxSpinning = std::max<int32_t>(1, static_cast<int32_t>(count / 2));
    for (unsigned i = 0; i < count; ++i)
    {
        m_workers.push_back(std::make_unique<Worker>());
        m_workers.back()->index = i;
        m_workers.back()->nextVictim = i + 1;
    }
    try
    {
        for (auto& worker : m_workers)
        {
            try
            {
                m_threads.emplace_back([this, w = worker.get()] { WorkerLoop(*w); });
            }
            catch (const std::system_error& e)
            {
                throw std::system_error(e.code(), "thread constructor failed");
            }
        }
    }
    catch (const std::exception& e)
    {
        // The workers already started are stopped and joined.
        LOG_ERROR(ActorsDetail::RootLogger(), "ThreadPool initialization failed with: ", e.what());
        Stop();
        throw;
    }
}

ThreadPoolDispatcher::~ThreadPoolDispatcher()
{
    Stop();
}

void ThreadPoolDispatcher::Stop()
{
    m_stopped.store(true, std::memory_order_seq_cst);
    if (!m_joined.exchange(true))
    {
        for (auto& worker : m_workers)
        {
            worker->sleeping.store(0);
            {
                std::lock_guard<std::mutex> lock(worker->mutex);
            }
            worker->wake.notify_all();
        }
        for (std::thread& thread : m_threads)
            if (thread.joinable())
                thread.join();
    }
    // No worker runs any more: what is still queued is rejected (releasing a host may queue others).
    for (;;)
    {
        std::shared_ptr<MessageInvoker> invoker = Pop(m_shared);
        for (size_t i = 0; !invoker && i < m_workers.size(); ++i)
            invoker = Pop(m_workers[i]->queue);
        if (!invoker)
            break;
        RejectAfterStop(invoker.get());
    }
}

void ThreadPoolDispatcher::Schedule(std::shared_ptr<MessageInvoker> invoker, ActorHostBase*)
{
    int32_t expected = 0;
    if (!invoker->GetMailbox()->ScheduledFlag().compare_exchange_strong(expected, 1, std::memory_order_seq_cst))
        return;
    Enqueue(std::move(invoker));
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
    Enqueue(std::move(invoker));
}

void ThreadPoolDispatcher::Push(ReadyQueue& queue, std::shared_ptr<MessageInvoker> invoker)
{
    std::lock_guard<SpinLock> lock(queue.lock);
    queue.hosts.push_back(std::move(invoker));
    queue.size.store(queue.hosts.size(), std::memory_order_seq_cst);
}

std::shared_ptr<MessageInvoker> ThreadPoolDispatcher::Pop(ReadyQueue& queue)
{
    std::lock_guard<SpinLock> lock(queue.lock);
    if (queue.hosts.empty())
        return nullptr;
    std::shared_ptr<MessageInvoker> invoker = std::move(queue.hosts.front());
    queue.hosts.pop_front();
    queue.size.store(queue.hosts.size(), std::memory_order_seq_cst);
    return invoker;
}

void ThreadPoolDispatcher::Enqueue(std::shared_ptr<MessageInvoker> invoker)
{
    if (m_stopped.load(std::memory_order_seq_cst))
    {
        RejectAfterStop(invoker.get());
        return;
    }
    if (t_dispatcher == this)
    {
        Worker& worker = *m_workers[t_workerIndex];
        Push(worker.queue, std::move(invoker));
        // Hand-off: told by the host this worker runs, onto its empty queue, the target runs here when that
        // host's batch ends; nobody else needs to wake for it.
        if (t_currentInvoker != nullptr && worker.queue.size.load(std::memory_order_relaxed) == 1)
        {
            worker.handoff.store(true, std::memory_order_relaxed);
            return;
        }
        WakeOne();
    }
    else
    {
        Push(m_shared, std::move(invoker));
        WakeOne();
    }
    // Queued while the dispatcher stopped: nobody may be left to run it.
    if (m_stopped.load(std::memory_order_seq_cst) && m_joined.load(std::memory_order_seq_cst))
        Stop();
}

void ThreadPoolDispatcher::WakeOne()
{
    // A spinning worker finds the work itself; a wake-up costs a system call.
    if (m_spinning.load(std::memory_order_seq_cst) > 0 || m_sleeping.load(std::memory_order_seq_cst) == 0)
        return;
    const size_t count = m_workers.size();
    const size_t start = t_dispatcher == this ? t_workerIndex + 1 : 0;
    for (size_t k = 0; k < count; ++k)
    {
        Worker& worker = *m_workers[(start + k) % count];
        if (worker.sleeping.load(std::memory_order_relaxed) == 1 && worker.sleeping.exchange(0) == 1)
        {
            m_sleeping.fetch_sub(1, std::memory_order_seq_cst);
            {
                // Between the sleeper's look at its flag and its wait, the lock keeps the notice from being lost.
                std::lock_guard<std::mutex> lock(worker.mutex);
            }
            worker.wake.notify_one();
            return;
        }
    }
}

bool ThreadPoolDispatcher::AnyQueued() const
{
    if (m_shared.size.load(std::memory_order_seq_cst) != 0)
        return true;
    // A lone host handed off to its worker is that worker's to run (nobody was woken for it).
    for (const auto& worker : m_workers)
    {
        const size_t size = worker->queue.size.load(std::memory_order_seq_cst);
        if (size > 1 || (size == 1 && !worker->handoff.load(std::memory_order_seq_cst)))
            return true;
    }
    return false;
}

void ThreadPoolDispatcher::WorkerLoop(Worker& worker)
{
    t_dispatcher = this;
    t_workerIndex = worker.index;
    ThreadPool::MarkRuntimeThread();
    while (!m_stopped.load(std::memory_order_acquire))
    {
        std::shared_ptr<MessageInvoker> invoker = FindWork(worker);
        if (!invoker)
            invoker = Idle(worker);
        if (!invoker)
            continue;
        worker.idleSleeps = 0;
        // Hosts contain their own errors (Invoke); what escapes anyway must not end the worker.
        try
        {
            RunTurn(worker, std::move(invoker));
        }
        catch (...)
        {
            LOG_ERROR(ActorsDetail::RootLogger(),
                      GetExceptionMessage(std::current_exception(), "*** ", ExceptionDetails::Detailed));
        }
    }
}

std::shared_ptr<MessageInvoker> ThreadPoolDispatcher::FindWork(Worker& worker)
{
    if (++worker.turns % SHARED_QUEUE_PERIOD == 0 && m_shared.size.load(std::memory_order_relaxed) != 0)
        if (std::shared_ptr<MessageInvoker> invoker = Pop(m_shared))
            return invoker;
    if (worker.queue.size.load(std::memory_order_relaxed) != 0)
        if (std::shared_ptr<MessageInvoker> invoker = Pop(worker.queue))
        {
            worker.handoff.store(false, std::memory_order_relaxed);
            return invoker;
        }
    if (m_shared.size.load(std::memory_order_relaxed) != 0)
        if (std::shared_ptr<MessageInvoker> invoker = Pop(m_shared))
            return invoker;
    return Steal(worker);
}

std::shared_ptr<MessageInvoker> ThreadPoolDispatcher::Steal(Worker& thief)
{
    const size_t count = m_workers.size();
    for (size_t k = 0; k < count; ++k)
    {
        Worker& victim = *m_workers[thief.nextVictim++ % count];
        if (&victim == &thief)
            continue;
        const size_t size = victim.queue.size.load(std::memory_order_relaxed);
        if (size == 0 || (size == 1 && victim.handoff.load(std::memory_order_relaxed)))
            continue;
        // Half of the victim's hosts, the oldest; a busy lock means its owner or another thief is at it.
        std::deque<std::shared_ptr<MessageInvoker>> taken;
        if (!victim.queue.lock.try_lock())
            continue;
        const size_t available = victim.queue.hosts.size();
        if (available != 0 && !(available == 1 && victim.handoff.load(std::memory_order_relaxed)))
        {
            const size_t take = (available + 1) / 2;
            for (size_t i = 0; i < take; ++i)
            {
                taken.push_back(std::move(victim.queue.hosts.front()));
                victim.queue.hosts.pop_front();
            }
            victim.queue.size.store(victim.queue.hosts.size(), std::memory_order_seq_cst);
        }
        victim.queue.lock.unlock();
        if (taken.empty())
            continue;
        std::shared_ptr<MessageInvoker> first = std::move(taken.front());
        taken.pop_front();
        if (!taken.empty())
        {
            {
                std::lock_guard<SpinLock> lock(thief.queue.lock);
                for (auto& invoker : taken)
                    thief.queue.hosts.push_back(std::move(invoker));
                thief.queue.size.store(thief.queue.hosts.size(), std::memory_order_seq_cst);
            }
            // More than this thief can run at once: another idle worker may take some.
            WakeOne();
        }
        return first;
    }
    return nullptr;
}

std::shared_ptr<MessageInvoker> ThreadPoolDispatcher::Idle(Worker& worker)
{
    if (m_spinning.load(std::memory_order_relaxed) < m_maxSpinning)
    {
        m_spinning.fetch_add(1, std::memory_order_seq_cst);
        const auto until = std::chrono::steady_clock::now() + SPIN_TIME;
        for (unsigned round = 1; !m_stopped.load(std::memory_order_relaxed); ++round)
        {
            if (std::shared_ptr<MessageInvoker> invoker = FindWork(worker))
            {
                // The last spinner to find work hands the watch on: there may be more.
                if (m_spinning.fetch_sub(1, std::memory_order_seq_cst) == 1 && AnyQueued())
                    WakeOne();
                return invoker;
            }
            for (int i = 0; i < 32; ++i)
                Pause();
            if (round % 8 == 0 && std::chrono::steady_clock::now() > until)
                break;
        }
        m_spinning.fetch_sub(1, std::memory_order_seq_cst);
    }
    // Announce the sleep first, then look once more: a host queued meanwhile is either seen here or its
    // producer sees this sleeper and wakes it.
    worker.sleeping.store(1, std::memory_order_seq_cst);
    m_sleeping.fetch_add(1, std::memory_order_seq_cst);
    bool timedOut = false;
    if (!AnyQueued() && !m_stopped.load(std::memory_order_seq_cst))
    {
        std::unique_lock<std::mutex> lock(worker.mutex);
        timedOut = !worker.wake.wait_for(lock, SLEEP_TIME * (1u << std::min(worker.idleSleeps, MAX_SLEEP_DOUBLINGS)),
                                         [&] {
                                             return worker.sleeping.load(std::memory_order_seq_cst) == 0 ||
                                                    m_stopped.load(std::memory_order_seq_cst);
                                         });
    }
    if (worker.sleeping.exchange(0) == 1)
        m_sleeping.fetch_sub(1, std::memory_order_seq_cst);
    if (timedOut)
        ++worker.idleSleeps;
    if (timedOut && !m_stopped.load(std::memory_order_relaxed))
    {
        // Nothing woke this worker for a while: a host handed off to a worker that has not come back for
        // it (a long or blocked batch) is taken now.
        for (auto& other : m_workers)
            if (other.get() != &worker && other->handoff.load(std::memory_order_relaxed) &&
                other->queue.size.load(std::memory_order_relaxed) == 1)
            {
                other->handoff.store(false, std::memory_order_relaxed);
                if (std::shared_ptr<MessageInvoker> invoker = Pop(other->queue))
                    return invoker;
            }
    }
    return nullptr;
}

void ThreadPoolDispatcher::RunTurn(Worker& worker, std::shared_ptr<MessageInvoker> invoker)
{
    if (m_stopped.load(std::memory_order_relaxed))
    {
        RejectAfterStop(invoker.get());
        return;
    }
    Mailbox* mailbox = invoker->GetMailbox();
    for (;;)
    {
        mailbox->ScheduledFlag().store(0, std::memory_order_seq_cst);
        if (!mailbox->HasMoreMessages())
            return;
        int32_t expected = 0;
        if (!mailbox->ScheduledFlag().compare_exchange_strong(expected, 1, std::memory_order_seq_cst))
            return;
        {
            CurrentInvokerScope scope(invoker.get());
            m_strategy.ProcessMailbox(invoker.get());
        }
        if (mailbox->HasMoreMessages() && worker.queue.size.load(std::memory_order_relaxed) != 0)
        {
            // Others wait here: this host goes to the back of the queue, its flag still set.
            Push(worker.queue, std::move(invoker));
            WakeOne();
            return;
        }
        // Nothing else waits here: this host keeps the worker for another batch (or leaves it when empty).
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
