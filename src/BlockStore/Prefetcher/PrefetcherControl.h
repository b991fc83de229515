#pragma once
// BlockStore::PrefetcherControl: the prefetcher stage's control interface, served by the file store actor
// (which forwards to its stage), and its record.

#include <cstdint>
#include <memory>

#include "BlockStore/Prefetcher/PrefetcherManager.h"

class ActorRefBase;

namespace BlockStore
{

struct PrefetcherInfo
{
    // The stage's own switch and the data cache switch are both on.
    bool enabled = false;
};

class PrefetcherControl
{
public:
    virtual ~PrefetcherControl() = default;
    virtual PrefetcherInfo GetInfo() = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool IsEnabled() = 0;
    virtual void OnCacheEnabled(bool enabled) = 0;
    // The file system actor, which answers the directory queries of the prefetchers.
    virtual void InjectDependencyActors(std::shared_ptr<ActorRefBase> fileSystemActor) = 0;
    virtual PrefetcherPerformance GetPrefetcherPerformance() = 0;
    virtual void OnGetLimitChanged(unsigned int limit) = 0;
};

} // namespace BlockStore
