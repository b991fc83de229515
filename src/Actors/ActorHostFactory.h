#pragma once
// Builds the host that fits an actor's class: CallableActorHost for a CallableActorBase, else
// ResumableActorHost for a ResumableActor, else the plain ActorHost. The builder runs once; its actor
// belongs to the host.

#include <memory>
#include <string>

#include "Actors/Actor.h"

class ActorHostBase;
class Dispatcher;

class ActorHostFactory
{
public:
    virtual ~ActorHostFactory() = default;
    virtual std::shared_ptr<ActorHostBase> CreateActorHost(const ActorBuilder& builder, Dispatcher* dispatcher,
                                                           const std::string& name, std::weak_ptr<ActorRefBase> parent);
};
