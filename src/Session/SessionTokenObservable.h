#pragma once
// The session token as the client session actor publishes it.
//
// RegisterForSessionTokenChange adds an observer once (a second registration of the same actor is
// ignored) without telling it the current token (it asks ServerSession::GetSessionToken itself);
// DeregisterForSessionTokenChange removes it. After every session login, also one that yields the same
// token, the session sends SessionTokenObserver::OnSessionTokenChanged(token) to every observer at
// priority 5 and waits for all of them before the login returns.

#include <memory>
#include <utility>

#include "Actors/ActorFaceOf.h"

class ActorRefBase;

class SessionTokenObservable
{
public:
    virtual ~SessionTokenObservable() = default;
    virtual void RegisterForSessionTokenChange(std::shared_ptr<ActorRefBase> observer) = 0;
    virtual void DeregisterForSessionTokenChange(std::shared_ptr<ActorRefBase> observer) = 0;
};

template <class Face>
class ActorFaceOf<SessionTokenObservable, Face> : public ActorFaceForwarder<SessionTokenObservable, Face>
{
public:
    void RegisterForSessionTokenChange(std::shared_ptr<ActorRefBase> observer) override
    {
        return this->Forward(&SessionTokenObservable::RegisterForSessionTokenChange, std::move(observer));
    }
    void DeregisterForSessionTokenChange(std::shared_ptr<ActorRefBase> observer) override
    {
        return this->Forward(&SessionTokenObservable::DeregisterForSessionTokenChange, std::move(observer));
    }
};
