#pragma once
// BlockStore::CombinedObjectPrefetcher: prefetches one object at two distances: a memory object prefetcher
// for the next memPrefetchHorizon into the memory cache, and a data object prefetcher whose window starts
// that far ahead, into the data cache. Both parts see every get; ranges come from the memory part first
// (a memory range whose blocks the data part has all in flight is marked overlapping) and from the data
// part for the rest of the turn. Productivity and name are the data part's. Once either part resets the
// combined prefetcher is inactive for good: no gets, puts, deletes, truncates or ranges; completions still
// reach the parts.

#include <memory>

#include "BlockStore/Prefetcher/ObjectPrefetcher.h"

namespace BlockStore
{

class CombinedObjectPrefetcher : public Prefetcher
{
public:
    static std::shared_ptr<CombinedObjectPrefetcher> Create(const PrefetcherConfig& config, const GetRequest& request);
    CombinedObjectPrefetcher(const PrefetcherConfig& config, const GetRequest& request);

    GetFinishedCallback OnGet(const GetRequest& request, const IoPrefetchContext& context) override;
    PutFinishedCallback OnPut(const PutRequest& request) override;
    std::vector<PrefetchRange> GetNextPrefetchIos(uint32_t n) override;
    void OnDelete(const FileId& fileId) override;
    void OnTruncate(const FileId& fileId, uint32_t blockCount) override;
    void OnPrefetchFinished(const PrefetchRange& range, const PrefetchOutcome& outcome) override;
    void UpdateConfig(const PrefetcherRuntimeConfig& config) override;
    uint32_t GetStreamsCount() const override { return 1; }
    PrefetchProductivity GetProductivity() override { return m_dataPrefetcher->GetProductivity(); }
    uint64_t GetHits(const GetRequest& request, const IoPrefetchContext& context) override;
    std::string GetName() const override { return m_dataPrefetcher->GetName(); }
    void Reset() override;
    bool IsActive() override { return m_memPrefetcher->IsActive() && m_dataPrefetcher->IsActive(); }

    ObjectPrefetcher& GetDataPart() { return *m_dataPrefetcher; }
    ObjectPrefetcher& GetMemoryPart() { return *m_memPrefetcher; }

private:
    std::shared_ptr<ObjectPrefetcher> m_dataPrefetcher;
    std::shared_ptr<ObjectPrefetcher> m_memPrefetcher;
};

} // namespace BlockStore
