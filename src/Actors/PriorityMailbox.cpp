#include "Actors/PriorityMailbox.h"

#include <mutex>

PriorityMailbox::~PriorityMailbox()
{
    std::lock_guard<SpinLock> lock(m_lock);
    for (Queue& queue : m_queues)
        queue.messages.clear();
    m_count.store(0);
}

void PriorityMailbox::PushMessage(std::unique_ptr<Message> message)
{
    const int32_t queue = QueueOf(message->GetPriority());
    std::lock_guard<SpinLock> lock(m_lock);
    m_queues[queue].messages.push_back(std::move(message));
    m_count.fetch_add(1, std::memory_order_seq_cst);
}

std::unique_ptr<Message> PriorityMailbox::PullMessage()
{
    std::lock_guard<SpinLock> lock(m_lock);
    for (;;)
    {
        int empty = 0;
        for (Queue& queue : m_queues)
        {
            if (queue.messages.empty())
            {
                ++empty;
                continue;
            }
            if (queue.credit > 0)
            {
                --queue.credit;
                std::unique_ptr<Message> message = std::move(queue.messages.front());
                queue.messages.pop_front();
                m_count.fetch_sub(1, std::memory_order_seq_cst);
                return message;
            }
            queue.credit = INITIAL_CREDIT;
        }
        if (empty == QUEUE_COUNT)
            return nullptr;
        // Every non-empty queue has credit again: the next pass returns a message.
    }
}

int32_t PriorityMailbox::GetCredit(int32_t queue)
{
    std::lock_guard<SpinLock> lock(m_lock);
    return m_queues[queue].credit;
}
