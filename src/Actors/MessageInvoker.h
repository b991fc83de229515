#pragma once
// What a dispatcher runs: one message at a time, from the invoker's own mailbox.

#include <memory>

class Message;
class Mailbox;

class MessageInvoker
{
public:
    virtual ~MessageInvoker() = default;
    // Runs one message; whatever is left in the pointer is destroyed by the dispatcher afterwards.
    virtual void Invoke(std::unique_ptr<Message> message) = 0;
    virtual Mailbox* GetMailbox() = 0;
};
