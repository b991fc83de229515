#pragma once
// A mailbox of four FIFO queues by priority, pulled by weighted rotation.
//
//   priority value   queue   enumerator landing there
//   6 and above      0       Critical (10)
//   1 to 5           1       High (5)
//   -4 to 0          2       Normal (0)
//   -5 and below     3       Low (-5)
//
// Each queue has a credit of 2. A pull visits queues 0..3: an empty queue is passed over; a non-empty
// queue with credit spends one and gives its front message; a non-empty queue without credit is reset to
// 2 and passed over for this pull; when a pass found messages but gave none, a second pass always does.
// With all four queues full, the first 27 pulls take 0,0,1,0,0,1,0,0,2,0,0,1,0,0,1,0,0,2,0,0,1,0,0,1,0,0,3:
// in the long run 27, 9, 3 and 1 of every 40 pulls. A queue alone non-empty is served on every pull.
//
// Pushing takes no lock: a push links the message onto a list of pushed messages with one compare-and-swap
// (any thread). The queues belong to the one consumer (the thread holding the mailbox's scheduled flag, see
// Mailbox): each pull first moves what was pushed since, in push order, into the queues, so a pull sees
// every message pushed before it, as if the queues were filled at push time.
//
//   producers --CAS--> pushed list (newest first) --pull: take all, reverse--> queues 0..3 --rotation--> pull
//
// Thread-safety: PushMessage and HasMoreMessages from any thread; PullMessage, GetCredit and GetCount from
// the consumer only (one thread at a time, as the scheduled flag guarantees).

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "Actors/Mailbox.h"
#include "Actors/Message.h"

class PriorityMailbox : public Mailbox
{
public:
    static constexpr int32_t QUEUE_COUNT = 4;
    static constexpr int32_t INITIAL_CREDIT = 2;

    PriorityMailbox() = default;
    ~PriorityMailbox() override;

    void PushMessage(std::unique_ptr<Message> message) override;
    std::unique_ptr<Message> PullMessage() override;
    bool HasMoreMessages() override
    {
        return m_pushed.load(std::memory_order_seq_cst) != nullptr || m_queued.load(std::memory_order_seq_cst) != 0;
    }

    // The queue a priority value is filed into (0 most urgent).
    static int32_t QueueOf(MessagePriority priority)
    {
        const int value = static_cast<int>(priority);
        if (value >= 6)
            return 0;
        if (value >= 1)
            return 1;
        if (value >= -4)
            return 2;
        return 3;
    }

    int32_t GetCredit(int32_t queue) const { return m_queues[queue].credit; }
    // Messages queued, those pushed since the last pull included.
    int32_t GetCount() const;

private:
    struct Queue
    {
        std::deque<std::unique_ptr<Message>> messages;
        int32_t credit = INITIAL_CREDIT;
    };

    // Moves the pushed messages, oldest first, into their queues.
    void TakePushed();

    // Pushed and not yet taken, newest first, linked through Message::m_mailboxNext.
    std::atomic<Message*> m_pushed{nullptr};
    Queue m_queues[QUEUE_COUNT];
    // Messages in the queues; written by the consumer, read by anyone.
    std::atomic<int32_t> m_queued{0};
};
