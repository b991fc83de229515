#pragma once
// The reference of an actor in another process, by its address (scheme://host/path). Each transport
// implements Tell with its own reference class. The name is the address as text; the state is always 6,
// past STOPPED: a remote actor's state is never reported.

#include <Poco/URI.h>

#include "Actors/ActorRefBase.h"

class RemoteActorRef : public ActorRefBase
{
public:
    explicit RemoteActorRef(const Poco::URI& address) : m_address(address) {}

    std::string GetName() const override { return m_address.toString(); }
    ActorState GetState() const override { return static_cast<ActorState>(6); }
    const Poco::URI& GetAddress() const { return m_address; }

protected:
    // For references that move to a new address; not synchronised (a reference belongs to one actor).
    void SetAddress(const Poco::URI& address) { m_address = address; }

private:
    Poco::URI m_address;
};
