#pragma once
// Turns builders into running actors: builds the host (ActorHostFactory), wraps it in a LocalActorRef,
// wires host and actor to this factory and to their self reference, and starts the actor with a
// StartMessage. Hosts and actors reach the actor system through their factory.

#include <memory>
#include <string>

#include "Actors/Actor.h"
#include "Actors/ActorHostFactory.h"

class ActorSystem;
class Dispatcher;
class LocalActorRef;

class ActorFactory
{
public:
    explicit ActorFactory(ActorSystem* system) : m_system(system) {}

    // On the system's default dispatcher (child actors).
    std::shared_ptr<ActorRefBase> CreateActorOf(const ActorBuilder& builder, const std::string& name,
                                                std::weak_ptr<ActorRefBase> parent);
    std::shared_ptr<ActorRefBase> CreateActorOf(const ActorBuilder& builder, Dispatcher* dispatcher,
                                                const std::string& name, std::weak_ptr<ActorRefBase> parent);

    // The two halves of CreateActorOf: build and wire the actor without starting it, then start it.
    // The actor system registers a top-level actor between them, so that it is found (and can leave the
    // registry) from its first message on.
    std::shared_ptr<LocalActorRef> BuildActor(const ActorBuilder& builder, Dispatcher* dispatcher,
                                              const std::string& name, std::weak_ptr<ActorRefBase> parent);
    void StartActor(const std::shared_ptr<ActorRefBase>& actor);

    ActorSystem* GetActorSystem() const { return m_system; }

private:
    ActorHostFactory m_hostFactory;
    ActorSystem* m_system;
};
