#pragma once
// The hub heartbeat as the client session actor ("ServerSession") serves it, and the interface its
// observers serve.
//
// Heartbeat::RegisterObserver adds an observer unless the same actor is registered already. Once the
// session's checks have set the heartbeat for the first time, a new observer is at once sent
// HeartbeatChanged(current state); an observer that registers before that hears nothing until the first
// change (a session without a transport counts as connected from its start and never tells anyone). On
// every later change the session sends HeartbeatChanged(alive) to every observer, without waiting.
// DeregisterObserver removes the observer; the session stops only once its observers have deregistered
// (or a bounded wait has passed). StopHeartbeat freezes the heartbeat at false.

#include <memory>
#include <utility>

#include "Actors/ActorFaceOf.h"

class ActorRefBase;

class HeartbeatObserver
{
public:
    virtual ~HeartbeatObserver() = default;
    virtual void HeartbeatChanged(bool alive) = 0;
};

class Heartbeat
{
public:
    virtual ~Heartbeat() = default;
    virtual void StopHeartbeat() = 0;
    virtual void RegisterObserver(std::shared_ptr<ActorRefBase> observer) = 0;
    virtual void DeregisterObserver(std::shared_ptr<ActorRefBase> observer) = 0;
};

template <class Face> class ActorFaceOf<Heartbeat, Face> : public ActorFaceForwarder<Heartbeat, Face>
{
public:
    void StopHeartbeat() override { return this->Forward(&Heartbeat::StopHeartbeat); }
    void RegisterObserver(std::shared_ptr<ActorRefBase> observer) override
    {
        return this->Forward(&Heartbeat::RegisterObserver, std::move(observer));
    }
    void DeregisterObserver(std::shared_ptr<ActorRefBase> observer) override
    {
        return this->Forward(&Heartbeat::DeregisterObserver, std::move(observer));
    }
};
