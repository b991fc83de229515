#pragma once
// The interface of every actor host: owns the actor and its mailbox, knows its dispatcher, carries the
// actor's name, logger and state, and is what every message dispatches against.
//
// Schedule, Deliver, GetName, GetState, GetMailbox and GetDispatcher may be called from any thread; every
// other operation runs only on the dispatcher thread that currently runs the host's mailbox.

#include <memory>
#include <string>

#include "Actors/ActorState.h"
#include "Actors/MessageInvoker.h"

class ActorSystem;
class CallableActorHostBase;
class Dispatcher;
class Logger;
class Message;
class ResumableActorHostBase;

class ActorHostBase : public MessageInvoker
{
public:
    virtual void Schedule(std::unique_ptr<Message> message, ActorHostBase* sender) = 0;
    virtual void Deliver(std::unique_ptr<Message> message) = 0;
    virtual std::string GetName() const = 0;
    virtual ActorState GetState() const = 0;
    virtual void StartActor(std::unique_ptr<Message> message) = 0;
    virtual void StopActor(std::unique_ptr<Message> message) = 0;
    virtual void ActorStopped(std::unique_ptr<Message> message) = 0;
    virtual void ChildStopped(std::unique_ptr<Message> message) = 0;
    virtual void ProcessMessage(std::unique_ptr<Message> message) = 0;
    // Waits until the actor is running; throws ActorStoppedException when it is not after the wait.
    virtual void AwaitRunningState() = 0;
    // True while calls that waited for the start have not all been resumed: a call arriving meanwhile
    // waits behind them, so calls held by a start keep their order of arrival.
    virtual bool HasCallsWaitingForStart() const = 0;
    virtual Logger& GetLogger() = 0;
    virtual Dispatcher* GetDispatcher() = 0;
    virtual ActorSystem* GetActorSystem() const = 0;
    virtual ResumableActorHostBase* AsResumableActorHostBase() = 0;
    virtual CallableActorHostBase* AsCallableActorHostBase() = 0;
};
