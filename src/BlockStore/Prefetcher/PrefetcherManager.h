#pragma once
// BlockStore::PrefetcherManager: the brain of block prefetching for one volmark's file store. The
// prefetcher stage feeds it every client get, put, delete and truncate, and the IO budget.
//
//   OnGet(get): remember the get's key -> prefetch context (parent directory and its listing, cached)
//               -> offer the get to one prefetcher per type (object, then directory), creating them on
//               demand -> idle sweep -> issue IOs; the returned callback runs when the get completed
//   IssueIos:   entries get free IO slots in rotating order (ioOrder), iosPerPrefetcher ranges a turn, while
//               outstandingPrefetches < maxPrefetchIos; each range becomes a prefetch get through the
//               Fetcher; its completion undoes the counts, informs the prefetcher and issues again
//
//   entries  most recently used first (at most maxPrefetchers; the least recently used is evicted)
//   ioOrder  the same entries in the order they get IO slots
//   retired  the productivity of every prefetcher removed (evicted or idle), kept in the totals
//   caches   parent directories, directory listings and crypto keys, LRU, maxPrefetchers entries each
//
// Disable drops every prefetcher (not retired) and wipes the cached crypto keys; the other caches and the
// counters stay. A budget of 0 pauses issuing. Completion callbacks refer to the manager: it must outlive
// every prefetch IO it started (the prefetcher stage waits for them before it goes).
//
// Runs on the file store actor that owns the prefetcher stage; nothing is locked. OnGet may suspend in the
// directory queries.

#include <cstdint>
#include <list>
#include <memory>

#include "BlockStore/Prefetcher/Prefetcher.h"
#include "BlockStore/Prefetcher/PrefetcherConfig.h"
#include "Common/Logger/Logger.h"
#include "Common/Utils/LruMap.h"
#include "Crypto/SecureString.h"

namespace BlockStore
{

struct PrefetcherPerformance
{
    uint64_t activeProductivePrefetches = 0;
    uint64_t activeProductiveBytes = 0;
    uint64_t activeUnproductivePrefetches = 0;
    uint64_t activeUnproductiveBytes = 0;
    uint64_t activeTotalBytes = 0;
    uint64_t activeTotalPrefetches = 0;
    uint64_t totalProductivePrefetches = 0;
    uint64_t totalProductiveBytes = 0;
    uint64_t totalUnproductivePrefetches = 0;
    uint64_t totalUnproductiveBytes = 0;
    uint64_t totalPrefetchBytes = 0;
    uint64_t totalPrefetches = 0;
    uint64_t totalCacheMissBytes = 0;
    uint32_t streams = 0;
    uint32_t outstandingIos = 0;
    uint32_t outstandingMemPrefetches = 0;
    uint32_t outstandingOverlapPrefetches = 0;
    uint32_t outstandingPrefetches = 0;
    uint64_t totalReads = 0;
    uint64_t totalPrefetchIos = 0;
    uint64_t directoryHits = 0;
    uint64_t objectHits = 0;
    uint64_t hits = 0;
    uint32_t prefetchers = 0;
    uint32_t maxIos = 0;
};

class PrefetcherManagerBase
{
public:
    virtual Prefetcher::GetFinishedCallback OnGet(const GetRequest& request) = 0;
    virtual Prefetcher::PutFinishedCallback OnPut(const PutRequest& request) = 0;
    virtual void OnDelete(const FileId& fileId) = 0;
    virtual void OnTruncate(const FileId& fileId, uint32_t blockCount) = 0;
    virtual void Enable() = 0;
    virtual void Disable() = 0;
    virtual void SetMaxPrefetchIos(uint32_t maxIos) = 0;
    virtual PrefetcherPerformance GetPerformance() = 0;
    virtual ~PrefetcherManagerBase() = default;
};

struct PrefetcherEntry
{
    PrefetcherType type = PrefetcherType::Object;
    std::shared_ptr<Prefetcher> prefetcher;
    uint64_t totalReads = 0;
    uint64_t totalHits = 0;
    int64_t lastAccess = 0;
};

class PrefetcherManager : public PrefetcherManagerBase, private Logger
{
public:
    static constexpr uint64_t MAX_DATA_PREFETCH_HORIZON = 512ull << 20;

    // `clock`: the monotonic clock in nanoseconds when empty (tests give their own).
    PrefetcherManager(Fetcher* fetcher, DirectoryProvider* provider, const PrefetcherConfig& config,
                      PrefetchClock clock = {});
    ~PrefetcherManager() override;

    Prefetcher::GetFinishedCallback OnGet(const GetRequest& request) override;
    Prefetcher::PutFinishedCallback OnPut(const PutRequest& request) override;
    void OnDelete(const FileId& fileId) override;
    void OnTruncate(const FileId& fileId, uint32_t blockCount) override;
    void Enable() override;
    void Disable() override;
    void SetMaxPrefetchIos(uint32_t maxIos) override;
    PrefetcherPerformance GetPerformance() override;

    // The clock of idle sweeps and last-access stamps.
    virtual int64_t Now() const;

    bool IsEnabled() const { return m_enabled; }
    const PrefetcherConfig& GetConfig() const { return m_config; }
    size_t GetEntryCount() const { return m_entries.size(); }
    size_t GetCachedKeyCount() const { return static_cast<size_t>(m_cryptoKeys.Size()); }
    const std::list<std::shared_ptr<PrefetcherEntry>>& GetEntries() const { return m_entries; }

private:
    using EntryPtr = std::shared_ptr<PrefetcherEntry>;

    IoPrefetchContext AwaitGetPrefetchContext(const ExtendedObjectId& id);
    Prefetcher::GetFinishedCallback NotifyPrefetchersOnGet(const GetRequest& request, const IoPrefetchContext& context);
    Prefetcher::GetFinishedCallback NotifyPrefetcherOnGet(PrefetcherType type, const GetRequest& request,
                                                          const IoPrefetchContext& context);
    EntryPtr CreatePrefetcherEntry(PrefetcherType type, const GetRequest& request, const IoPrefetchContext& context);
    void AddPrefetcherEntry(const EntryPtr& entry);
    void RemoveEntry(const EntryPtr& entry);
    void UpdatePrefetcherStats(PrefetcherEntry& entry, const GetRequest& request, const IoPrefetchContext& context);
    void DiscardInactivePrefetchers();
    void IssueIos();
    void IssueIo(const EntryPtr& entry, const PrefetchRange& range);
    void OnIoDone(const EntryPtr& entry, const PrefetchRange& range, const PrefetchOutcome& outcome);
    void CountIo(const PrefetchRange& range, int delta);
    GetRequest MakeGetRequest(const PrefetchRange& range);
    uint32_t StreamsCount() const;

    Fetcher* m_fetcher;
    DirectoryProvider* m_directoryProvider;
    PrefetcherConfig m_config;
    uint32_t m_maxPrefetchIos;
    bool m_enabled = true;
    int64_t m_lastDiscardCheck;
    std::list<EntryPtr> m_ioOrder;
    std::list<EntryPtr> m_entries;
    PrefetchProductivity m_retired;
    PrefetcherPerformance m_performance;
    LruMap<ExtendedObjectId, ExtendedObjectId> m_parentDirectories;
    LruMap<ExtendedObjectId, std::shared_ptr<FileIdList>> m_directoryListings;
    LruMap<ExtendedObjectId, SecureString> m_cryptoKeys;
    uint64_t m_blockSize;
    PrefetchClock m_clock;
    // IssueIos is running: a completion delivered inside it (a fetcher that answers at once) leaves the
    // issuing to the running pass instead of changing the IO order under it.
    bool m_issuing = false;
};

} // namespace BlockStore
