#pragma once
// The interfaces of the remote cache configuration actor.
//
//   RemoteCacheBase::IsCacheEnabledAndConfigured  a location is set and the current member is an
//                                                 administrator (explicit uses such as pre-hydration)
//   RemoteCacheBase::TryGetConfiguration          the configuration of the location; empty without one
//   RemoteCacheConfigObservableBase               observers hear every configuration the actor applies

#include <memory>
#include <optional>

#include "Actors/ActorFaceOf.h"
#include "Common/Utils/Event.h"
#include "ObjectStore/RemoteCache/RemoteCacheConfiguration.h"

using RemoteCacheConfigHandler = std::shared_ptr<EventHandlerBase<const std::optional<RemoteCacheConfiguration>&>>;

class RemoteCacheBase
{
public:
    virtual ~RemoteCacheBase() = default;
    virtual bool IsCacheEnabledAndConfigured() const = 0;
    virtual std::optional<RemoteCacheConfiguration> TryGetConfiguration() const = 0;
};

class RemoteCacheConfigObservableBase
{
public:
    virtual ~RemoteCacheConfigObservableBase() = default;
    virtual void RegisterRemoteCacheConfigObserver(const RemoteCacheConfigHandler& handler) = 0;
    virtual void DeregisterRemoteCacheConfigObserver(const RemoteCacheConfigHandler& handler) = 0;
};

template <class Face> class ActorFaceOf<RemoteCacheBase, Face> : public ActorFaceForwarder<RemoteCacheBase, Face>
{
public:
    bool IsCacheEnabledAndConfigured() const override
    {
        return this->Forward(&RemoteCacheBase::IsCacheEnabledAndConfigured);
    }
    std::optional<RemoteCacheConfiguration> TryGetConfiguration() const override
    {
        return this->Forward(&RemoteCacheBase::TryGetConfiguration);
    }
};

template <class Face>
class ActorFaceOf<RemoteCacheConfigObservableBase, Face>
    : public ActorFaceForwarder<RemoteCacheConfigObservableBase, Face>
{
public:
    void RegisterRemoteCacheConfigObserver(const RemoteCacheConfigHandler& handler) override
    {
        return this->Forward(&RemoteCacheConfigObservableBase::RegisterRemoteCacheConfigObserver, handler);
    }
    void DeregisterRemoteCacheConfigObserver(const RemoteCacheConfigHandler& handler) override
    {
        return this->Forward(&RemoteCacheConfigObservableBase::DeregisterRemoteCacheConfigObserver, handler);
    }
};
