#pragma once
// An actor reference: tells the actor messages, reports its name and state, and keeps it alive.
// References are always held through std::shared_ptr; weak references are used wherever the holder
// must not keep the actor alive. Any thread may use a reference.
//
// `sender` of Tell is the host of the sending actor, or null when the sender is not an actor; the
// dispatcher may use it to run the target on the sender's worker without a thread switch.

#include <memory>
#include <string>

#include "Actors/ActorState.h"
#include "Actors/Message.h"

class ActorRefBase
{
public:
    virtual ~ActorRefBase() = default;
    virtual void Tell(std::unique_ptr<Message> message, ActorHostBase* sender = nullptr) = 0;
    virtual std::string GetName() const = 0;
    virtual ActorState GetState() const = 0;
};

using ActorRef = std::shared_ptr<ActorRefBase>;
