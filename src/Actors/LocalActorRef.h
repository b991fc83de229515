#pragma once
// The reference of an actor in this process: owns the actor's host (and through it the actor).
// Tell hands message and sender host to the host's Schedule.

#include <memory>

#include "Actors/ActorRefBase.h"

class ActorHostBase;

class LocalActorRef : public ActorRefBase
{
public:
    explicit LocalActorRef(std::shared_ptr<ActorHostBase> host) : m_host(std::move(host)) {}

    void Tell(std::unique_ptr<Message> message, ActorHostBase* sender = nullptr) override;
    // The host's name, which is the actor's registered name.
    std::string GetName() const override;
    // The host's state when it is 1 to 5, otherwise UNDEFINED.
    ActorState GetState() const override;

    const std::shared_ptr<ActorHostBase>& GetHost() const { return m_host; }

private:
    std::shared_ptr<ActorHostBase> m_host;
};
