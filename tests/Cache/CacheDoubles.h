#pragma once
// Doubles of what the engine reaches above it: the write-back scheduler, the invalidation driver and the
// resize helper of the data cache actor. Each records what it was asked and answers what the test set.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "BlockStore/Cache/CacheCallbacks.h"
#include "BlockStore/Cache/CacheServices.h"
#include "BlockStore/Cache/CacheSettings.h"

namespace CacheTest
{

struct UpdaterDouble : BlockStore::CacheUpdater
{
    void Enable(const BlockStore::CacheSettings&) override { enabled = true; }
    void Disable() override { enabled = false; }
    bool IsEnabled() const override { return enabled; }
    void ScheduleUpdates(bool force) override { (force ? forcedPasses : passes) += 1; }
    void SetRequestsLimit(uint32_t value) override { limit = value; }
    uint32_t GetRequestsLimit() const override { return limit; }
    uint64_t GetRunningRequests() const override { return running; }
    void FlushAll() override
    {
        ++flushAlls;
        if (onFlushAll)
            onFlushAll();
    }
    void Flush(const FileId& file) override { flushed.push_back(file); }

    bool enabled = false;
    uint32_t limit = 4;
    uint64_t running = 0;
    int passes = 0, forcedPasses = 0, flushAlls = 0;
    std::vector<FileId> flushed;
    std::function<void()> onFlushAll;
};

struct InvalidatorDouble : BlockStore::CacheInvalidator
{
    void Start() override {}
    void Stop() override {}
    void AddPersistedInvalidation(const FileId&) override {}
    void ProcessPersistedInvalidations() override {}
    void AwaitPersistedInvalidations(const std::vector<FileId>&) override {}
    void SetRequestsLimit(uint32_t value) override { limit = value; }
    uint64_t GetInProgressCount() const override { return inProgress; }
    uint32_t limit = 0;
    uint64_t inProgress = 0;
};

// Grows on request as the data cache actor does: to the configured size, at most `step` pages at a time.
struct ResizeHelperDouble : BlockStore::CacheResizeHelper
{
    void TryResizeCache(uint64_t) override { ++resizeRequests; }
    void CompactFinished(bool pinsDropped) override { compactions.push_back(pinsDropped); }
    bool ShouldRequestExpand(uint64_t, uint64_t totalPages, uint64_t* newPageCount) const override
    {
        const uint64_t configuredPages = configured / pageSize;
        if (totalPages >= configuredPages)
            return false;
        if (newPageCount)
            *newPageCount = std::min(configuredPages, totalPages + step);
        return true;
    }
    uint64_t GetConfiguredSize() const override { return configured; }
    bool AvailableSpace(uint64_t* available, uint64_t* total) const override
    {
        if (!spaceKnown)
            return false;
        *available = freeBytes;
        *total = freeBytes;
        return true;
    }

    uint64_t pageSize = 4096;
    uint64_t configured = 0;
    uint64_t step = 1000000;
    bool spaceKnown = true;
    uint64_t freeBytes = uint64_t(1) << 50;
    int resizeRequests = 0;
    std::vector<bool> compactions;
};

} // namespace CacheTest
