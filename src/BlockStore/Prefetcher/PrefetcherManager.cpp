#include "BlockStore/Prefetcher/PrefetcherManager.h"

#include <algorithm>

#include "BlockStore/Prefetcher/CombinedObjectPrefetcher.h"
#include "BlockStore/Prefetcher/DirectoryPrefetcher.h"
#include "BlockStore/Prefetcher/ObjectPrefetcher.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Profile/ProfileScope.h"
#include "Common/Time/TimeUnits.h"
#include "Common/Utils/DataSizeFormatter.h"

namespace BlockStore
{

PrefetcherManager::PrefetcherManager(Fetcher* fetcher, DirectoryProvider* provider, const PrefetcherConfig& config,
                                     PrefetchClock clock)
    : Logger("PrefetcherManager"), m_fetcher(fetcher), m_directoryProvider(provider), m_config(config),
      m_maxPrefetchIos(config.maxPrefetchIos), m_parentDirectories(config.maxPrefetchers),
      m_directoryListings(config.maxPrefetchers), m_cryptoKeys(config.maxPrefetchers), m_blockSize(config.blockSize),
      m_clock(std::move(clock))
{
    m_lastDiscardCheck = Now();
    m_performance.maxIos = m_maxPrefetchIos;
}

PrefetcherManager::~PrefetcherManager() = default;

int64_t PrefetcherManager::Now() const
{
    return m_clock ? m_clock() : Time::Nanos::Monotonic();
}

Prefetcher::GetFinishedCallback PrefetcherManager::OnGet(const GetRequest& request)
{
    VELOR_PROFILE_FUNCTION();
    if (request.flags & (GetRequest::PREFETCH | GetRequest::INTERNAL))
        return {};
    const ExtendedObjectId id = request.GetObjectId();
    if (m_cryptoKeys.Find(id) == m_cryptoKeys.end() && !request.cryptoKey.empty())
        m_cryptoKeys.Put(id, request.cryptoKey);
    const IoPrefetchContext context = AwaitGetPrefetchContext(id);
    Prefetcher::GetFinishedCallback callback = NotifyPrefetchersOnGet(request, context);
    DiscardInactivePrefetchers();
    if (Logger::IsEnabled(LogLevel::Trace))
    {
        LOG_TRACE(*this, "IO", "| objectId=", id, ", ioStart=", request.blocks.begin, ", ioLimit=", request.blocks.end);
        const double ratio =
            m_performance.totalReads ? double(m_performance.hits) * 100 / double(m_performance.totalReads) : 0.0;
        LOG_TRACE(*this, "hit ratio: ", ratio, "%, clientIOs: ", m_performance.totalReads,
                  ", totalHits: ", m_performance.hits, ", streams: ", StreamsCount());
    }
    IssueIos();
    return callback;
}

IoPrefetchContext PrefetcherManager::AwaitGetPrefetchContext(const ExtendedObjectId& id)
{
    VELOR_PROFILE_FUNCTION();
    IoPrefetchContext context;
    try
    {
        ExtendedObjectId directory;
        if (auto cached = m_parentDirectories.Find(id); cached != m_parentDirectories.end())
        {
            directory = cached->second;
        }
        else
        {
            directory = m_directoryProvider->AwaitGetParentDirectory(id);
            m_parentDirectories.Put(id, directory);
        }
        std::shared_ptr<FileIdList> files;
        if (!directory.IsNil())
        {
            if (auto cached = m_directoryListings.Find(directory); cached != m_directoryListings.end())
            {
                files = cached->second;
            }
            else
            {
                files = m_directoryProvider->AwaitReadDirFiles(directory, m_config.maxDirectoryFiles);
                if (!files)
                    files = std::make_shared<FileIdList>();
                m_directoryListings.Put(directory, files);
            }
        }
        context.directoryId = directory;
        context.directoryFiles = std::move(files);
    }
    catch (const InvalidKeyException&)
    {
        context = IoPrefetchContext();
    }
    catch (...)
    {
        context = IoPrefetchContext();
        LOG_WARNING(*this, "Failed to get prefetch context: ",
                    GetExceptionMessage(std::current_exception(), "", ExceptionDetails::Short));
    }
    return context;
}

Prefetcher::GetFinishedCallback PrefetcherManager::NotifyPrefetchersOnGet(const GetRequest& request,
                                                                          const IoPrefetchContext& context)
{
    m_performance.totalReads += request.blocks.Length();
    std::vector<Prefetcher::GetFinishedCallback> callbacks;
    for (PrefetcherType type : m_config.prefetcherTypes)
        if (Prefetcher::GetFinishedCallback callback = NotifyPrefetcherOnGet(type, request, context))
            callbacks.push_back(std::move(callback));
    return [this, callbacks = std::move(callbacks)](const GetRequest& finished, const std::vector<Block>& blocks)
    {
        for (const auto& callback : callbacks)
            callback(finished, blocks);
        m_performance.totalCacheMissBytes += finished.outcome.fetchedBytes;
    };
}

Prefetcher::GetFinishedCallback PrefetcherManager::NotifyPrefetcherOnGet(PrefetcherType type, const GetRequest& request,
                                                                         const IoPrefetchContext& context)
{
    VELOR_PROFILE_FUNCTION();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
    {
        PrefetcherEntry& entry = **it;
        if (entry.type != type)
            continue;
        entry.totalReads += request.blocks.Length();
        if (Prefetcher::GetFinishedCallback callback = entry.prefetcher->OnGet(request, context))
        {
            UpdatePrefetcherStats(entry, request, context);
            m_entries.splice(m_entries.begin(), m_entries, it);
            return callback;
        }
    }
    if (EntryPtr entry = CreatePrefetcherEntry(type, request, context))
    {
        AddPrefetcherEntry(entry);
        return entry->prefetcher->OnGet(request, context);
    }
    return {};
}

PrefetcherManager::EntryPtr PrefetcherManager::CreatePrefetcherEntry(PrefetcherType type, const GetRequest& request,
                                                                     const IoPrefetchContext& context)
{
    auto entry = std::make_shared<PrefetcherEntry>();
    entry->type = type;
    if (type == PrefetcherType::Object)
    {
        if (m_config.memPrefetchHorizon != 0)
            entry->prefetcher = CombinedObjectPrefetcher::Create(m_config, request);
        else
            entry->prefetcher = ObjectPrefetcher::Create(m_config, request, PrefetchDestination::Data);
    }
    else
    {
        if (context.directoryId.IsNil())
            return nullptr;
        entry->prefetcher = DirectoryPrefetcher::Create(context.directoryId, m_config,
                                                        context.directoryFiles ? *context.directoryFiles : FileIdList(),
                                                        [this] { return Now(); });
    }
    entry->totalReads = request.blocks.Length();
    entry->lastAccess = Now();
    return entry;
}

void PrefetcherManager::AddPrefetcherEntry(const EntryPtr& entry)
{
    if (m_entries.size() >= m_config.maxPrefetchers && !m_entries.empty())
    {
        const EntryPtr victim = m_entries.back();
        m_retired += victim->prefetcher->GetProductivity();
        RemoveEntry(victim);
    }
    m_ioOrder.push_back(entry);
    m_entries.push_front(entry);
}

void PrefetcherManager::RemoveEntry(const EntryPtr& entry)
{
    m_ioOrder.remove(entry);
    m_entries.remove(entry);
}

void PrefetcherManager::UpdatePrefetcherStats(PrefetcherEntry& entry, const GetRequest& request,
                                              const IoPrefetchContext& context)
{
    VELOR_PROFILE_FUNCTION();
    const uint64_t hits = entry.prefetcher->GetHits(request, context);
    entry.totalHits += hits;
    entry.lastAccess = Now();
    m_performance.hits += hits;
    (entry.type == PrefetcherType::Object ? m_performance.objectHits : m_performance.directoryHits) += hits;
    LOG_TRACE(*this, "PrefetcherStats", "| prefetcher=", entry.prefetcher->GetName(),
              ", prefetcherType=", static_cast<int>(entry.type),
              ", hitRatio=", entry.totalReads ? double(entry.totalHits) * 100 / double(entry.totalReads) : 0.0, "%",
              ", totalReads=", entry.totalReads, ", totalHits=", entry.totalHits);
}

void PrefetcherManager::DiscardInactivePrefetchers()
{
    const int64_t now = Now();
    const int64_t timeout = static_cast<int64_t>(m_config.inactivityTimeoutMs) * 1000000;
    if (now - m_lastDiscardCheck < timeout)
        return;
    for (auto it = m_entries.begin(); it != m_entries.end();)
    {
        const EntryPtr entry = *it;
        ++it;
        if (now - entry->lastAccess > timeout)
        {
            LOG_DEBUG(*this, "Discarding inactive prefetcher ", entry->prefetcher->GetName());
            m_retired += entry->prefetcher->GetProductivity();
            RemoveEntry(entry);
        }
    }
    m_lastDiscardCheck = now;
}

void PrefetcherManager::IssueIos()
{
    if (!m_enabled || m_issuing)
        return;
    m_issuing = true;
    struct Done
    {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_issuing};
    const uint32_t n = m_config.iosPerPrefetcher;
    for (;;)
    {
        bool issued = false;
        for (auto it = m_ioOrder.begin(); it != m_ioOrder.end(); ++it)
        {
            if (m_performance.outstandingPrefetches >= m_maxPrefetchIos)
            {
                // The next pass starts with the entry that found no slot.
                m_ioOrder.splice(m_ioOrder.end(), m_ioOrder, m_ioOrder.begin(), it);
                return;
            }
            if (m_maxPrefetchIos - m_performance.outstandingPrefetches < n)
                continue;
            const EntryPtr entry = *it;
            std::vector<PrefetchRange> ranges = entry->prefetcher->GetNextPrefetchIos(n);
            for (size_t i = 0; i < ranges.size() && i < n; ++i)
            {
                IssueIo(entry, ranges[i]);
                issued = true;
            }
        }
        if (!issued || m_performance.outstandingPrefetches >= m_maxPrefetchIos)
            return;
    }
}

void PrefetcherManager::CountIo(const PrefetchRange& range, int delta)
{
    if (range.destination == PrefetchDestination::Memory)
        m_performance.outstandingMemPrefetches += delta;
    if (range.overlap)
        m_performance.outstandingOverlapPrefetches += delta;
    else
        m_performance.outstandingPrefetches += delta;
    if (range.destination == PrefetchDestination::Data)
        m_performance.outstandingIos += delta;
}

void PrefetcherManager::IssueIo(const EntryPtr& entry, const PrefetchRange& range)
{
    const GetRequest request = MakeGetRequest(range);
    CountIo(range, 1);
    LOG_TRACE(*this, "IssueIO| prefetcher=", static_cast<const void*>(entry->prefetcher.get()),
              ", prefetcherType=", static_cast<int>(entry->type), ", objectId=", request.fileId,
              ", ioStart=", request.blocks.begin, ", ioLimit=", request.blocks.end,
              ", prefetchStart=", range.blocks.begin, ", prefetchLimit=", range.blocks.end,
              ", outstandingPrefetches=", m_performance.outstandingIos);
    // The callback holds the entry: its prefetcher lives until the IO completed, evicted or not.
    m_fetcher->FetchAsync(request, [this, entry, range](PrefetchOutcome outcome) { OnIoDone(entry, range, outcome); });
}

void PrefetcherManager::OnIoDone(const EntryPtr& entry, const PrefetchRange& range, const PrefetchOutcome& outcome)
{
    if (outcome.fetchedBlocks != 0)
        ++m_performance.totalPrefetchIos;
    CountIo(range, -1);
    entry->prefetcher->OnPrefetchFinished(range, outcome);
    LOG_TRACE(*this, "onPrefetchFinished", "| prefetcher=", static_cast<const void*>(entry->prefetcher.get()),
              ", prefetcherType=", static_cast<int>(entry->type), ", objectId=", range.objectId.fileId,
              ", snapshotId=", range.objectId.snapshotId, ", prefetchStart=", range.blocks.begin,
              ", prefetchLimit=", range.blocks.end, ", outstandingPrefetches=", m_performance.outstandingIos,
              ", oustandingMemPrefetches=", m_performance.outstandingMemPrefetches);
    IssueIos();
}

GetRequest PrefetcherManager::MakeGetRequest(const PrefetchRange& range)
{
    GetRequest request;
    request.fileId = range.objectId.fileId;
    request.snapshotId = range.objectId.snapshotId;
    request.blocks = range.blocks;
    request.flags = GetRequest::PREFETCH | GetRequest::NO_RETRY;
    if (range.destination == PrefetchDestination::Memory)
    {
        if (auto key = m_cryptoKeys.Find(range.objectId); key != m_cryptoKeys.end())
        {
            request.cryptoKey = key->second;
            return request;
        }
        LOG_WARNING(*this, "Fetch-only for ", range.objectId, ", no crypto key found in cache");
    }
    request.flags |= GetRequest::FETCH_ONLY;
    return request;
}

void PrefetcherManager::SetMaxPrefetchIos(uint32_t maxIos)
{
    if (maxIos == m_maxPrefetchIos)
        return;
    if (m_maxPrefetchIos != 0 && maxIos == 0)
        LOG_INFO(*this, "Prefetcher paused.");
    else if (m_maxPrefetchIos == 0 && maxIos != 0)
        LOG_INFO(*this, "Prefetcher resumed.");
    m_maxPrefetchIos = maxIos;
    m_config.dataPrefetchHorizon =
        std::min<uint64_t>(uint64_t(maxIos) * m_blockSize * m_config.dataHorizonFactor, MAX_DATA_PREFETCH_HORIZON);
    const PrefetcherRuntimeConfig runtime{m_config.dataPrefetchHorizon};
    for (const EntryPtr& entry : m_entries)
        entry->prefetcher->UpdateConfig(runtime);
    LOG_DEBUG(*this, "Max prefetch requests = ", maxIos, ", prefetch horizon = ",
              DataSizeFormatter::Format(m_config.dataPrefetchHorizon, DataSizeFormatter::Binary));
}

void PrefetcherManager::Enable()
{
    if (m_enabled)
        return;
    LOG_NOTICE(*this, "Prefetcher enabled.");
    m_enabled = true;
}

void PrefetcherManager::Disable()
{
    if (!m_enabled)
        return;
    LOG_NOTICE(*this, "Prefetcher disabled.");
    m_enabled = false;
    m_entries.clear();
    m_ioOrder.clear();
    // Content keys do not outlive the switch-off (an unmount): the cache wipes them as it lets them go.
    m_cryptoKeys.Clear();
}

Prefetcher::PutFinishedCallback PrefetcherManager::OnPut(const PutRequest& request)
{
    std::vector<Prefetcher::PutFinishedCallback> callbacks;
    for (const EntryPtr& entry : m_entries)
        if (Prefetcher::PutFinishedCallback callback = entry->prefetcher->OnPut(request))
            callbacks.push_back(std::move(callback));
    return [callbacks = std::move(callbacks)](const PutRequest& put)
    {
        for (const auto& callback : callbacks)
            callback(put);
    };
}

void PrefetcherManager::OnDelete(const FileId& fileId)
{
    for (const EntryPtr& entry : m_entries)
        entry->prefetcher->OnDelete(fileId);
    const ExtendedObjectId live(fileId);
    if (auto parent = m_parentDirectories.Find(live); parent != m_parentDirectories.end())
    {
        if (auto listing = m_directoryListings.Find(parent->second); listing != m_directoryListings.end())
        {
            FileIdList& files = *listing->second;
            if (auto found = std::find(files.begin(), files.end(), fileId); found != files.end())
                files.erase(found);
        }
    }
    m_parentDirectories.Delete(live);
}

void PrefetcherManager::OnTruncate(const FileId& fileId, uint32_t blockCount)
{
    for (const EntryPtr& entry : m_entries)
        entry->prefetcher->OnTruncate(fileId, blockCount);
}

uint32_t PrefetcherManager::StreamsCount() const
{
    uint32_t streams = 0;
    for (const EntryPtr& entry : m_entries)
        streams += entry->prefetcher->GetStreamsCount();
    return streams;
}

PrefetcherPerformance PrefetcherManager::GetPerformance()
{
    PrefetchProductivity active;
    for (const EntryPtr& entry : m_entries)
        active += entry->prefetcher->GetProductivity();
    PrefetcherPerformance& p = m_performance;
    p.activeProductivePrefetches = active.productivePrefetches;
    p.activeProductiveBytes = active.productiveBytes;
    p.activeUnproductivePrefetches = active.unproductivePrefetches;
    p.activeUnproductiveBytes = active.unproductiveBytes;
    p.activeTotalBytes = active.totalBytes;
    p.activeTotalPrefetches = active.totalPrefetches;
    PrefetchProductivity total = m_retired;
    total += active;
    p.totalProductivePrefetches = total.productivePrefetches;
    p.totalProductiveBytes = total.productiveBytes;
    p.totalUnproductivePrefetches = total.unproductivePrefetches;
    p.totalUnproductiveBytes = total.unproductiveBytes;
    p.totalPrefetchBytes = total.totalBytes;
    p.totalPrefetches = total.totalPrefetches;
    p.prefetchers = static_cast<uint32_t>(m_entries.size());
    p.streams = StreamsCount();
    p.maxIos = m_maxPrefetchIos;
    return p;
}

} // namespace BlockStore
