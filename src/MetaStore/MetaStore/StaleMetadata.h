#pragma once
// The stale-metadata service of the client metadata store and the interface its observers serve.

#include <cstdint>
#include <memory>

#include "Actors/ActorFaceOf.h"

class ActorRefBase;

class StaleMetadataObserver
{
public:
    virtual ~StaleMetadataObserver() = default;
    virtual void OnStaleMetadataDetected() = 0;
    virtual void OnStaleMetadataCleared() = 0;
};

class StaleMetadata
{
public:
    virtual ~StaleMetadata() = default;
    // Returns the registration id (ids start at 1).
    virtual uint32_t RegisterStaleMetaObserver(const std::shared_ptr<ActorRefBase>& observer) = 0;
    virtual void DeregisterStaleMetaObserver(uint32_t id) = 0;
};

template <class Face> class ActorFaceOf<StaleMetadata, Face> : public ActorFaceForwarder<StaleMetadata, Face>
{
public:
    uint32_t RegisterStaleMetaObserver(const std::shared_ptr<ActorRefBase>& observer) override
    {
        return this->Forward(&StaleMetadata::RegisterStaleMetaObserver, observer);
    }
    void DeregisterStaleMetaObserver(uint32_t id) override
    {
        return this->Forward(&StaleMetadata::DeregisterStaleMetaObserver, id);
    }
};
