#pragma once
// The base of every actor: an object whose methods run only on its host's thread of the moment and only
// in answer to messages.
//
// Life cycle (driven by the host): OnStart on a StartMessage, OnReceive for each ordinary message,
// OnStop on a StopMessage. The stop completes from the leaves upwards: the base OnStop stops the
// children and the actor reports itself stopped (ActorStoppedMessage) once the last child has reported
// (OnChildStopped); a top-level actor then leaves the actor system's registry, a child reports to its
// parent.
//
// Children: CreateChild creates an actor on the system's default dispatcher with this actor as parent;
// children live in the children map until they report their stop. A duplicate child name is refused
// before the child is created.
//
// Thread-safety: all members run on the actor's host, one message at a time; nothing here is locked.

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "Actors/ActorRefBase.h"
#include "Actors/Message.h"

class ActorFactory;
class ActorSystem;
class Logger;

class Actor;
// A callable without arguments that returns a new actor; the host takes ownership of it.
using ActorBuilder = std::function<Actor*()>;

class Actor
{
public:
    Actor() = default;
    Actor(const Actor&) = delete;
    Actor& operator=(const Actor&) = delete;
    virtual ~Actor();

    virtual void OnStart() {}
    // The base deletes the message.
    virtual void OnReceive(std::unique_ptr<Message> message) {}
    // Stops the children (the stop completes when the last has reported), or reports at once.
    virtual void OnStop();
    // Stores the child under `name`; InvalidArgumentException "Child actor '<name>' already exists".
    virtual void OnAttachChild(std::shared_ptr<ActorRefBase> child, std::string name);
    // Removes the child; reports the actor's own stop when none is left while it is stopping.
    virtual void OnChildStopped(const std::string& name);

    // Looks `name` up in the actor system of the host.
    std::shared_ptr<ActorRefBase> GetActorFor(const std::string& name) const;
    // Tells `message` to `target` after `milliseconds` (at once for 0 or less).
    void ScheduleMessageAfter(int64_t milliseconds, std::shared_ptr<ActorRefBase> target,
                              std::unique_ptr<Message> message) const;
    // Creates and starts a child. InvalidStateException "Cannot create a child actor if the parent does
    // not exist in the actor system" without factory; InvalidArgumentException for a duplicate name
    // (raised before anything is created).
    std::shared_ptr<ActorRefBase> CreateChild(const std::string& name, ActorBuilder builder);
    // Tells every child a StopMessage; children leave the map when they report back.
    void StopChildren();
    // The host's logger, or the root logger when the actor has no host.
    const Logger& GetLogger() const;

    std::shared_ptr<ActorRefBase> GetSelf() const { return m_self.lock(); }
    const std::weak_ptr<ActorRefBase>& GetSelfWeak() const { return m_self; }
    ActorHostBase* GetHost() const { return m_host; }
    ActorFactory* GetFactory() const { return m_factory; }
    // The actor system of the factory; null for an actor not created through one.
    ActorSystem* GetActorSystem() const;
    const std::unordered_map<std::string, std::shared_ptr<ActorRefBase>>& GetChildren() const { return m_children; }

private:
    friend class ActorFactory;
    friend class ActorHost;

    std::weak_ptr<ActorRefBase> m_self;
    ActorHostBase* m_host = nullptr;
    ActorFactory* m_factory = nullptr;
    std::unordered_map<std::string, std::shared_ptr<ActorRefBase>> m_children;
    // StopChildren ran during the current stop.
    bool m_childrenStopRequested = false;
};
