#pragma once
// Gives hosts threads. A host pushes a message into its own mailbox and then asks the dispatcher to
// schedule it (Schedule: a pool thread runs it later) or to run it at once on the calling thread
// (Deliver). The dispatcher guarantees that a mailbox is processed by at most one thread at a time and
// that no pushed message is left unnoticed.

#include <memory>

class ActorHostBase;
class Mailbox;
class MessageInvoker;

class Dispatcher
{
public:
    virtual ~Dispatcher() = default;
    virtual void Schedule(std::shared_ptr<MessageInvoker> invoker, ActorHostBase* sender) = 0;
    virtual void Deliver(std::shared_ptr<MessageInvoker> invoker) = 0;
    virtual std::unique_ptr<Mailbox> CreateMailbox() = 0;
};
