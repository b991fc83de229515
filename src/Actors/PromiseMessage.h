#pragma once
// The way back of a call: created with its future, kept by the query (or by a waiting primitive) and
// told to the waiting actor once the future is settled. Its dispatch resumes the waiter on the waiting
// actor's resumable host (ResumeActor). Also: CancelMessage, which cancels a running call.

#include <memory>

#include "Actors/FutureMessage.h"
#include "Actors/Message.h"

class PromiseMessage : public Message
{
public:
    // Creates a new future for `target` (the actor the call is sent to): all flags false, priority Normal.
    explicit PromiseMessage(std::weak_ptr<ActorRefBase> target)
        : m_future(std::make_shared<FutureMessage>(std::move(target)))
    {
    }
    // A promise message for an existing future (the host re-sends a future this way).
    explicit PromiseMessage(std::shared_ptr<FutureMessage> future) : m_future(std::move(future)) {}

    void Dispatch(ActorHostBase* host, std::unique_ptr<Message> self) override;
    MessagePriority GetPriority() const override { return m_priority; }
    void SetPriority(MessagePriority priority) { m_priority = priority; }

    const std::shared_ptr<FutureMessage>& GetFuture() const { return m_future; }

private:
    MessagePriority m_priority = MessagePriority::Normal;
    std::shared_ptr<FutureMessage> m_future;
};

template <class T> class Promise : public PromiseMessage
{
public:
    explicit Promise(std::weak_ptr<ActorRefBase> target)
        : PromiseMessage(std::static_pointer_cast<FutureMessage>(std::make_shared<Future<T>>(std::move(target))))
    {
    }

    std::shared_ptr<Future<T>> GetTypedFuture() const { return std::static_pointer_cast<Future<T>>(GetFuture()); }
};

// Cancels a pending call at the answering actor's callable host, at the future's priority.
class CancelMessage : public Message
{
public:
    explicit CancelMessage(std::shared_ptr<FutureMessage> future) : m_future(std::move(future)) {}

    void Dispatch(ActorHostBase* host, std::unique_ptr<Message> self) override;
    MessagePriority GetPriority() const override { return m_future->GetPriority(); }
    const std::shared_ptr<FutureMessage>& GetFuture() const { return m_future; }

private:
    std::shared_ptr<FutureMessage> m_future;
};
