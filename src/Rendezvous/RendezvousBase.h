#pragma once
// The discovery (rendezvous) service as its clients see it.
//
//   RegistrationInfo        what the service holds for one name, and the answer to a lookup: the server
//                           node and the volmark's single-sign-on description; empty (nil nodeUuid) when
//                           nothing is registered
//   RendezvousBase          the service: Register and Deregister a node under a volmark name, and
//                           GetServerInfo, the node registered under a volmark or domain name
//   RendezvousProxyControl  the local proxy itself: SetAddress (the actor URI the next RecycleService moves
//                           to), RenewRegistration (one step of the registration loop), RecycleService (drop
//                           the service's transport host and resolve it again)

#include <string>

#include "Actors/ActorFaceOf.h"
#include "Node/NodeInfo.h"
#include "Node/ServerInfo.h"

struct RegistrationInfo
{
    NodeInfo nodeInfo;
    VolmarkInfo volmarkInfo;

    bool IsEmpty() const { return nodeInfo.nodeUuid.is_nil(); }
    bool operator==(const RegistrationInfo& other) const
    {
        return nodeInfo == other.nodeInfo && volmarkInfo == other.volmarkInfo;
    }
};

class RendezvousBase
{
public:
    virtual ~RendezvousBase() = default;
    virtual void Register(const std::string& volmarkName, const RegistrationInfo& registration) = 0;
    virtual void Deregister(const std::string& volmarkName) = 0;
    virtual RegistrationInfo GetServerInfo(const std::string& name) const = 0;
};

class RendezvousProxyControl
{
public:
    virtual ~RendezvousProxyControl() = default;
    virtual void SetAddress(const std::string& address) = 0;
    virtual void RenewRegistration() = 0;
    virtual void RecycleService() = 0;
};

template <class Face> class ActorFaceOf<RendezvousBase, Face> : public ActorFaceForwarder<RendezvousBase, Face>
{
public:
    void Register(const std::string& volmarkName, const RegistrationInfo& registration) override
    {
        return this->Forward(&RendezvousBase::Register, volmarkName, registration);
    }
    void Deregister(const std::string& volmarkName) override
    {
        return this->Forward(&RendezvousBase::Deregister, volmarkName);
    }
    RegistrationInfo GetServerInfo(const std::string& name) const override
    {
        return this->Forward(&RendezvousBase::GetServerInfo, name);
    }
};
