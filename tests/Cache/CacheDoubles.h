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

struct UpdaterDouble : BlockStore::CacheUpdaterBase
{
    void Enable(const BlockStore::CacheSettings&) override { enabled = true; }
    void Disable() override { enabled = false; }
    bool IsEnabled() const override { return enabled; }
    void ScheduleUpdates(bool force) override { (force ? forcedPasses : passes) += 1; }
    void ProcessUpdates() override {}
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

struct InvalidatorDouble : BlockStore::CacheInvalidatorBase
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

#include "BlockStore/Cache/CacheRequests.h"
#include "Common/Exception/CommonExceptions.h"

namespace CacheTest
{

// Request doubles: each run is journalled as "retrieve [a, b)" or "update [a, b) pin" with what the
// script decides per block. A read serves even blocks from pages (10 bytes each) and fetches odd ones
// (20 bytes each); it pins its pages unless its first block is listed in `pinFailures`. A run whose
// first block is listed in `failAt` throws IoException "request failed".
struct RequestScript
{
    std::vector<std::string> journal;
    std::vector<uint32_t> pinFailures;
    std::vector<uint32_t> failAt;

    bool Listed(const std::vector<uint32_t>& list, uint32_t block) const
    {
        return std::find(list.begin(), list.end(), block) != list.end();
    }
    BlockStore::CacheServices::RetrieveRequestCreator RetrieveCreator();
    BlockStore::CacheServices::UpdateRequestCreator UpdateCreator();
};

struct RetrieveDouble : BlockStore::RetrieveRequestBase
{
    RetrieveDouble(RequestScript* script, const BlockStore::RetrieveParams& params) : script(script), params(params) {}
    std::vector<BlockStore::Block> AwaitExecute() override
    {
        const BlockStore::BlockInterval& blocks = params.interval;
        script->journal.push_back("retrieve [" + std::to_string(blocks.begin) + ", " + std::to_string(blocks.end) +
                                  ")");
        if (script->Listed(script->failAt, blocks.begin))
            VELOR_THROW(IoException("request failed"));
        std::vector<BlockStore::Block> result;
        for (uint32_t block = blocks.begin; block < blocks.end; ++block)
        {
            const bool hit = block % 2 == 0;
            stats.fromCache.push_back(hit ? 1 : 0);
            (hit ? stats.hits : stats.misses) += 1;
            (hit ? stats.bytesHit : stats.bytesMissed) += hit ? 10 : 20;
            (hit ? stats.hitTime : stats.missTime) += 1;
            if (!params.fetchOnly)
            {
                result.emplace_back();
                result.back().id = block;
            }
        }
        stats.pinned = params.pin && !script->Listed(script->pinFailures, blocks.begin);
        if (params.pin)
            (stats.pinned ? stats.newlyPinnedPages : stats.pinFailures) += blocks.Length();
        return result;
    }
    BlockStore::RetrieveRequestStats& GetStats() override { return stats; }

    RequestScript* script;
    BlockStore::RetrieveParams params;
    BlockStore::RetrieveRequestStats stats;
};

struct UpdateDouble : BlockStore::UpdateRequestBase
{
    UpdateDouble(RequestScript* script, const BlockStore::UpdateParams& params, const BlockStore::BlockInterval& blocks)
        : script(script), params(params), blocks(blocks)
    {
    }
    BlockStore::UpdateOutcome AwaitExecute() override
    {
        script->journal.push_back("update [" + std::to_string(blocks.begin) + ", " + std::to_string(blocks.end) + ")" +
                                  (params.pin ? " pin" : ""));
        if (script->Listed(script->failAt, blocks.begin))
            VELOR_THROW(IoException("request failed"));
        BlockStore::UpdateOutcome outcome;
        outcome.pagesWritten = params.blocks.Size();
        outcome.bytesWritten = 10 * params.blocks.Size();
        outcome.pinned = params.pin && !script->Listed(script->pinFailures, blocks.begin);
        if (params.pin)
            (outcome.pinned ? outcome.pagesPinned : outcome.pinFailures) += params.blocks.Size();
        return outcome;
    }
    void ReleasePages() override { script->journal.push_back("release"); }

    RequestScript* script;
    BlockStore::UpdateParams params;
    BlockStore::BlockInterval blocks;
};

inline BlockStore::CacheServices::RetrieveRequestCreator RequestScript::RetrieveCreator()
{
    return [this](BlockStore::CacheBase&, const BlockStore::RetrieveParams& params)
    { return std::make_unique<RetrieveDouble>(this, params); };
}

inline BlockStore::CacheServices::UpdateRequestCreator RequestScript::UpdateCreator()
{
    return
        [this](BlockStore::CacheBase&, const BlockStore::UpdateParams& params, const BlockStore::BlockInterval& blocks)
    { return std::make_unique<UpdateDouble>(this, params, blocks); };
}

} // namespace CacheTest
