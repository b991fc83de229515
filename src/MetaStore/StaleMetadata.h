#pragma once
// The stale-metadata service of the client metadata store and the interface its observers serve.

#include <cstdint>
#include <memory>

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
