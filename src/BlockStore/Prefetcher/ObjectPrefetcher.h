#pragma once
// BlockStore::ObjectPrefetcher and BlockStore::PrefetchStream: sequential prefetching of one object (a file
// at one snapshot).
//
//   window  blockRange = [first block of the stream, reach)     gets starting inside [start, limit] belong
//   stream  lastRequestedBlock, nextPrefetchBlock, sequentiality 0..1 (+1/steps per get from the second)
//   limit   min(lastRequested + trunc(horizon * sequentiality), lastBlock)   (u32, wrapping addition)
//   next    [nextPrefetchBlock, min(limit + 1, nextPrefetchBlock + n))       one range a turn
//
// Destination Data (logger "DataObjectPrefetcher"): horizon = dataPrefetchHorizon, offset =
// memPrefetchHorizon (it works beyond the memory prefetcher's reach), 4 sequentiality steps, a quarter of
// the horizon while no client get is in flight; a get that had to fetch from below inside the prefetched
// interval, with none of its blocks in flight, resets the stream. Destination Memory ("MemObjectPrefetcher"):
// horizon = memPrefetchHorizon, offset 0, 1 step; a memory-cache miss inside the prefetched interval resets.
// A reset makes the prefetcher inactive for good (a combined prefetcher then gives way to a new one).
//
// Puts raise lastBlock to the last put block + 1, deletes set it to 0, truncates to the new block count
// (live objects only). Runs on the file store actor; nothing is locked.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "BlockStore/Prefetcher/PrefetchProductivityHelper.h"
#include "BlockStore/Prefetcher/Prefetcher.h"
#include "BlockStore/Prefetcher/PrefetcherConfig.h"
#include "Common/Logger/Logger.h"

namespace BlockStore
{

class ObjectPrefetcher;

class PrefetchStream
{
public:
    PrefetchStream(ObjectPrefetcher* owner, BlockInterval blocks, double sequentiality, uint16_t steps,
                   uint32_t offset);

    void OnGet(BlockInterval io);
    void CalculateSequentiality(BlockInterval io);
    BlockInterval GetNextPrefetchRange(uint32_t n) const;
    void OnPrefetchIssued(BlockInterval blocks);
    uint32_t GetHits(const GetRequest& request) const;
    void UpdatePrefetchStatuses(const PrefetchRange& range, const PrefetchOutcome& outcome)
    {
        m_productivity.UpdatePrefetchStatuses(range, outcome);
    }
    void UpdatePrefetchProductivity(const GetRequest& request, const std::vector<Block>& blocks)
    {
        m_productivity.UpdatePrefetchProductivity(request, blocks);
    }
    uint64_t GetProductivePrefetches() const { return m_productivity.GetProductivePrefetches(); }
    uint64_t GetProductiveBytes() const { return m_productivity.GetProductiveBytes(); }
    uint64_t GetUnproductivePrefetches() const { return m_productivity.GetUnproductivePrefetches(); }
    uint64_t GetUnproductiveBytes() const { return m_productivity.GetUnproductiveBytes(); }
    PrefetchProductivity GetProductivity() const { return m_productivity.GetProductivity(); }

    const BlockInterval& GetBlockRange() const { return m_blockRange; }
    uint32_t GetNextPrefetchBlock() const { return m_nextPrefetchBlock; }
    uint32_t GetLastRequestedBlock() const { return m_lastRequestedBlock; }
    double GetSequentiality() const { return m_sequentiality; }
    uint32_t GetOffset() const { return m_offset; }

private:
    ObjectPrefetcher* m_owner;
    uint32_t m_lastRequestedBlock;
    uint32_t m_nextPrefetchBlock;
    BlockInterval m_blockRange;
    double m_sequentiality;
    uint16_t m_sequentialitySteps;
    uint32_t m_offset;
    uint32_t m_getCount = 0;
    PrefetchProductivityHelper m_productivity;
};

class ObjectPrefetcher : public Prefetcher, public std::enable_shared_from_this<ObjectPrefetcher>, private Logger
{
public:
    static constexpr uint32_t NO_LAST_BLOCK = 4294967293u;

    static std::shared_ptr<ObjectPrefetcher> Create(const PrefetcherConfig& config, const GetRequest& request,
                                                    PrefetchDestination destination);
    ObjectPrefetcher(const PrefetcherConfig& config, const GetRequest& request, PrefetchDestination destination);

    GetFinishedCallback OnGet(const GetRequest& request, const IoPrefetchContext& context) override;
    PutFinishedCallback OnPut(const PutRequest& request) override;
    std::vector<PrefetchRange> GetNextPrefetchIos(uint32_t n) override;
    void OnDelete(const FileId& fileId) override;
    void OnTruncate(const FileId& fileId, uint32_t blockCount) override;
    void OnPrefetchFinished(const PrefetchRange& range, const PrefetchOutcome& outcome) override;
    void UpdateConfig(const PrefetcherRuntimeConfig& config) override;
    uint32_t GetStreamsCount() const override { return 1; }
    PrefetchProductivity GetProductivity() override;
    uint64_t GetHits(const GetRequest& request, const IoPrefetchContext& context) override;
    std::string GetName() const override { return m_name; }
    void Reset() override;
    bool IsActive() override { return m_active; }

    // Whether every block of the range is being prefetched now (true for an empty range).
    bool IsOutstanding(const PrefetchRange& range) const;
    uint32_t GetPrefetchLimit(uint32_t lastRequestedBlock, double sequentiality) const;

    const ExtendedObjectId& GetObjectId() const { return m_objectId; }
    PrefetchDestination GetDestination() const { return m_destination; }
    uint32_t GetLastBlock() const { return m_lastBlock; }
    uint32_t GetMaxPrefetchBlockHorizon() const { return m_maxPrefetchBlockHorizon; }
    const PrefetchStream& GetStream() const { return *m_stream; }
    const Logger& GetPrefetcherLogger() const { return *this; }

private:
    bool IsThisObject(const FileId& fileId, uint32_t snapshotId) const
    {
        return fileId == m_objectId.fileId && snapshotId == m_objectId.snapshotId;
    }
    bool IsThisLiveFile(const FileId& fileId) const { return m_objectId.IsLive() && fileId == m_objectId.fileId; }
    void OnGetFinished(const GetRequest& request, const std::vector<Block>& blocks, const BlockInterval& prefetched);
    bool HandlePageMiss(const GetRequest& request, const BlockInterval& prefetched);

    PrefetcherConfig m_config;
    PrefetchDestination m_destination;
    ExtendedObjectId m_objectId;
    std::string m_name;
    uint32_t m_lastBlock;
    uint32_t m_maxPrefetchBlockHorizon;
    uint32_t m_prefetchedLimit = 0;
    std::set<uint32_t> m_outstandingBlocks;
    std::unique_ptr<PrefetchStream> m_stream;
    PrefetchProductivity m_retired;
    bool m_active = true;
    uint64_t m_blockSize;
    uint32_t m_getsInFlight = 0;
};

} // namespace BlockStore
