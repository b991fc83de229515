#include "Actors/PriorityMailbox.h"

PriorityMailbox::~PriorityMailbox()
{
    Message* pushed = m_pushed.exchange(nullptr, std::memory_order_acquire);
    while (pushed != nullptr)
    {
        std::unique_ptr<Message> owned(pushed);
        pushed = pushed->m_mailboxNext;
    }
    for (Queue& queue : m_queues)
        queue.messages.clear();
    m_queued.store(0);
}

void PriorityMailbox::PushMessage(std::unique_ptr<Message> message)
{
    Message* raw = message.release();
    Message* head = m_pushed.load(std::memory_order_relaxed);
    do
        raw->m_mailboxNext = head;
    while (!m_pushed.compare_exchange_weak(head, raw, std::memory_order_seq_cst, std::memory_order_relaxed));
}

void PriorityMailbox::TakePushed()
{
    // Counted ahead, so that HasMoreMessages stays true while the messages move from the list to the queues.
    m_queued.fetch_add(1, std::memory_order_seq_cst);
    Message* newest = m_pushed.exchange(nullptr, std::memory_order_acq_rel);
    // Reverse into push order.
    Message* oldest = nullptr;
    int32_t taken = 0;
    while (newest != nullptr)
    {
        Message* next = newest->m_mailboxNext;
        newest->m_mailboxNext = oldest;
        oldest = newest;
        newest = next;
        ++taken;
    }
    while (oldest != nullptr)
    {
        Message* next = oldest->m_mailboxNext;
        oldest->m_mailboxNext = nullptr;
        m_queues[QueueOf(oldest->GetPriority())].messages.emplace_back(oldest);
        oldest = next;
    }
    m_queued.fetch_add(taken - 1, std::memory_order_seq_cst);
}

std::unique_ptr<Message> PriorityMailbox::PullMessage()
{
    if (m_pushed.load(std::memory_order_acquire) != nullptr)
        TakePushed();
    if (m_queued.load(std::memory_order_relaxed) == 0)
        return nullptr;
    for (;;)
    {
        for (Queue& queue : m_queues)
        {
            if (queue.messages.empty())
                continue;
            if (queue.credit > 0)
            {
                --queue.credit;
                std::unique_ptr<Message> message = std::move(queue.messages.front());
                queue.messages.pop_front();
                m_queued.fetch_sub(1, std::memory_order_seq_cst);
                return message;
            }
            queue.credit = INITIAL_CREDIT;
        }
        // Every non-empty queue has credit again: the next pass returns a message.
    }
}

int32_t PriorityMailbox::GetCount() const
{
    int32_t count = m_queued.load();
    for (const Message* m = m_pushed.load(); m != nullptr; m = m->m_mailboxNext)
        ++count;
    return count;
}
