#pragma once
// The session actor's own view of its heartbeat: the connection status the engine reads as the session's
// state (true: connected to the hub and logged in), and the two timer entries the actor sends itself, the
// connection check and the token renewal of one generation (a renewal whose generation is no longer the
// current one does nothing).

#include "Actors/ActorFaceOf.h"

class HeartbeatAux
{
public:
    virtual ~HeartbeatAux() = default;
    virtual bool GetConnectionStatus() const = 0;
    virtual void CheckConnectionStatus() = 0;
    virtual void RequestTokenRenewal(unsigned long long generation) = 0;
};

template <class Face> class ActorFaceOf<HeartbeatAux, Face> : public ActorFaceForwarder<HeartbeatAux, Face>
{
public:
    bool GetConnectionStatus() const override { return this->Forward(&HeartbeatAux::GetConnectionStatus); }
    void CheckConnectionStatus() override { return this->Forward(&HeartbeatAux::CheckConnectionStatus); }
    void RequestTokenRenewal(unsigned long long generation) override
    {
        return this->Forward(&HeartbeatAux::RequestTokenRenewal, generation);
    }
};
