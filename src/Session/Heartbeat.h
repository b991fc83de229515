#pragma once
// The hub heartbeat as the client session actor ("ServerSession") serves it, and the interface its
// observers serve.
//
// Heartbeat::RegisterObserver adds an observer unless it is registered already; when the session knows
// its connection state, it at once sends the new observer HeartbeatChanged(current state). On every change
// of that state the session sends HeartbeatChanged(alive) to every observer.

#include <memory>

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
