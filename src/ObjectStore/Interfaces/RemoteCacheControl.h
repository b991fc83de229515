#pragma once
// RemoteCacheControl: a store learns the remote cache's configuration (present while the cache is on and
// configured, absent otherwise). The scheduler forwards it to its back end.

#include <optional>

#include "Actors/ActorFaceOf.h"
#include "ObjectStore/RemoteCache/RemoteCacheConfiguration.h"

class RemoteCacheControl
{
public:
    virtual ~RemoteCacheControl() = default;
    virtual void ChangedRemoteCacheConfiguration(const std::optional<RemoteCacheConfiguration>& configuration) = 0;
};

template <class Face> class ActorFaceOf<RemoteCacheControl, Face> : public ActorFaceForwarder<RemoteCacheControl, Face>
{
public:
    void ChangedRemoteCacheConfiguration(const std::optional<RemoteCacheConfiguration>& configuration) override
    {
        return this->Forward(&RemoteCacheControl::ChangedRemoteCacheConfiguration, configuration);
    }
};
