#pragma once
// The queue of messages of one host. Pushes come from any thread; pulls only from the dispatcher
// thread that holds the mailbox's scheduled flag.

#include <atomic>
#include <memory>

class Message;

class Mailbox
{
public:
    virtual ~Mailbox() = default;
    virtual void PushMessage(std::unique_ptr<Message> message) = 0;
    // Empty when nothing is queued.
    virtual std::unique_ptr<Message> PullMessage() = 0;
    virtual bool HasMoreMessages() = 0;

    // Set while the mailbox is in the dispatcher's ready queue or being processed; only the dispatcher
    // touches it.
    std::atomic<int32_t>& ScheduledFlag() { return m_scheduled; }

private:
    std::atomic<int32_t> m_scheduled{0};
};
