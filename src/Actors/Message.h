#pragma once
// The root of every actor message.
//
// Actors never call each other directly: every interaction is a heap-allocated Message handed, as a
// unique owner pointer, to an actor reference, queued in the target's mailbox and later run by the
// target's host. The host calls Dispatch(host, self) with the message itself as `self`; each message
// class routes `self` to the host operation that handles its kind (double dispatch):
//
//   Message (and method calls, queries, results)   -> host->ProcessMessage   -> actor's OnReceive
//   StartMessage / StopMessage                      -> host->StartActor / StopActor
//   ChildStoppedMessage / ActorStoppedMessage       -> host->ChildStopped / ActorStopped
//   PromiseMessage                                  -> resumable host's ResumeActor
//   CancelMessage                                   -> callable host's Cancel
//
// Ownership: exactly one party owns a message at a time (creator, mailbox, host); fields need no lock.

#include <memory>
#include <string>

#include "Actors/MessagePriority.h"

class ActorHostBase;
class MethodCallBase;
class PriorityMailbox;
class QueryBase;

class Message
{
public:
    Message() = default;
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    virtual ~Message() = default;

    // Empty for every message but a few transport control messages.
    virtual std::string ToString() const { return {}; }
    // Routes the message to the host operation of its kind; the base hands it to ProcessMessage.
    virtual void Dispatch(ActorHostBase* host, std::unique_ptr<Message> self);
    virtual MessagePriority GetPriority() const { return MessagePriority::Normal; }
    // This message as a query or as a method call, or null: what a callable actor asks of every message it
    // takes, answered without a dynamic cast.
    virtual QueryBase* AsQuery() { return nullptr; }
    virtual MethodCallBase* AsMethodCall() { return nullptr; }

private:
    friend class PriorityMailbox;
    // The link of the mailbox's list of pushed messages (owned by the mailbox while the message is in it).
    Message* m_mailboxNext = nullptr;
};

// Starts (or restarts) the actor. Always Critical.
class StartMessage : public Message
{
public:
    void Dispatch(ActorHostBase* host, std::unique_ptr<Message> self) override;
    MessagePriority GetPriority() const override { return MessagePriority::Critical; }
};

// Stops the actor, at the priority given by the sender.
class StopMessage : public Message
{
public:
    explicit StopMessage(MessagePriority priority = MessagePriority::Normal) : m_priority(priority) {}
    void Dispatch(ActorHostBase* host, std::unique_ptr<Message> self) override;
    MessagePriority GetPriority() const override { return m_priority; }

private:
    MessagePriority m_priority;
};

// A child reports to its parent that it has stopped completely.
class ChildStoppedMessage : public Message
{
public:
    explicit ChildStoppedMessage(std::string name) : m_name(std::move(name)) {}
    void Dispatch(ActorHostBase* host, std::unique_ptr<Message> self) override;
    const std::string& GetName() const { return m_name; }

private:
    std::string m_name;
};

// An actor tells itself that its stop is complete (no children left).
class ActorStoppedMessage : public Message
{
public:
    void Dispatch(ActorHostBase* host, std::unique_ptr<Message> self) override;
};
