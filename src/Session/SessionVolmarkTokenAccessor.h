#pragma once
// The volmark token of the web-service login as the session actor hands it out (the web-service headers
// read it): an empty id token and the identity actor's active volmark token as the access token, renewed
// by the identity actor when it nears its end. Fails while no web-service login has succeeded.

#include "Actors/ActorFaceOf.h"
#include "Session/UserTokens.h"

class SessionVolmarkTokenAccessor
{
public:
    virtual ~SessionVolmarkTokenAccessor() = default;
    virtual UserTokens GetActiveVolmarkTokens() = 0;
};

template <class Face>
class ActorFaceOf<SessionVolmarkTokenAccessor, Face> : public ActorFaceForwarder<SessionVolmarkTokenAccessor, Face>
{
public:
    UserTokens GetActiveVolmarkTokens() override
    {
        return this->Forward(&SessionVolmarkTokenAccessor::GetActiveVolmarkTokens);
    }
};
