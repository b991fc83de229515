#pragma once
// The session token as the client session actor publishes it.
//
// RegisterForSessionTokenChange adds an observer once (a second registration of the same reference is
// ignored) without notifying it; DeregisterForSessionTokenChange removes it. When the token changes the
// session sends SessionTokenObserver::OnSessionTokenChanged(token) to every observer at priority 5.

#include <memory>

class ActorRefBase;

class SessionTokenObservable
{
public:
    virtual ~SessionTokenObservable() = default;
    virtual void RegisterForSessionTokenChange(std::shared_ptr<ActorRefBase> observer) = 0;
    virtual void DeregisterForSessionTokenChange(std::shared_ptr<ActorRefBase> observer) = 0;
};
