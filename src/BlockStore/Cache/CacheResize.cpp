// The engine's resizing: growing the cache file and the pools, shrinking the pools while requests still
// hold pages, compacting the file by freeing the pages at its end, dropping and pruning evictable pages.

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "Actors/Semaphore.h"
#include "Actors/SingleOperation.h"
#include "BlockStore/Cache/Cache.h"
#include "BlockStore/Cache/CacheGuard.h"
#include "BlockStore/Cache/CacheTrace.h"
#include "BlockStore/Cache/TransactionScope.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Utils/DataSizeFormatter.h"

namespace BlockStore
{

namespace
{
constexpr uint64_t EXPANSION_HEADROOM_BYTES = 5368709120; // 5 GiB beyond the growth
constexpr uint64_t PRUNE_KEEP_BYTES = 209715200;          // a pruned cache keeps 200 MiB
constexpr uint64_t SHRINK_STEP_PAGES = 10;

uint64_t ReserveFor(uint64_t total)
{
    return std::max<uint64_t>(1, 10 * total / 100);
}

uint64_t Above(uint64_t value, uint64_t floor)
{
    return value > floor ? value - floor : 0;
}

std::string Size(uint64_t bytes)
{
    return DataSizeFormatter::Format(bytes, DataSizeFormatter::Binary);
}

std::string GiB(uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f GiB", static_cast<double>(bytes) / 1073741824.0);
    return text;
}

uint64_t FreeOf(const Semaphore* pool)
{
    if (!pool || pool->GetWaiterCount() != 0)
        return 0;
    return pool->GetFreeUnits();
}

// Holds the resize operation for a scope.
class ResizeScope
{
public:
    explicit ResizeScope(SingleOperation& operation) : m_operation(operation) { m_operation.AwaitBegin(); }
    ~ResizeScope() { m_operation.End(); }
    ResizeScope(const ResizeScope&) = delete;
    ResizeScope& operator=(const ResizeScope&) = delete;

private:
    SingleOperation& m_operation;
};
} // namespace

uint64_t Cache::CurrentPoolPages() const
{
    return m_availableSize + m_readReserveSize + m_writeReserveSize;
}

CacheResizeStatus Cache::ApplyConfiguredSize()
{
    ++m_performance.resizeRequests;
    if (!m_open || m_failed || !m_resizeOperation)
        return m_lastResizeStatus;
    try
    {
        ResizeScope scope(*m_resizeOperation);
        if (!m_open)
            return m_lastResizeStatus;
        CacheResizeStatus status = ApplyConfiguredSizeInternal();
        if (status == CacheResizeStatus::Compact)
        {
            status = TryCompactCacheUnsafe();
            m_lastResizeStatus = status;
        }
        return status;
    }
    catch (const InvalidStateException& e)
    {
        // The cache is closing: the resize operation refuses new starts.
        LOG_DEBUG(*this, "Cache resize not started: ", GetExceptionInnerWhat(e));
        return m_lastResizeStatus;
    }
}

CacheResizeStatus Cache::ApplyConfiguredSizeInternal()
{
    const uint64_t page = m_settings.pageSize;
    const uint64_t configured = std::max(ConfiguredBytes(), MIN_CACHE_PAGES * page);
    const uint64_t current = page * CurrentPoolPages();
    TRACE_FUNCTION(m_tracer, current, configured, m_performance.resizeRequests);
    if (current == configured)
    {
        // A shrink that could not start or a growth that found no room left the pools as they were: at the
        // configured size now, there is nothing left to retry.
        if (m_lastResizeStatus == CacheResizeStatus::RetryShrink || m_lastResizeStatus == CacheResizeStatus::NoSpace)
            m_lastResizeStatus = CacheResizeStatus::Ok;
        return m_lastResizeStatus;
    }
    LOG_DEBUG(*this, "Resizing cache from ", m_store->GetPageCount(), " to ", configured / page,
              " pages , with availablePages=", FreeOf(m_availablePages.get()), "/", m_availableSize,
              " readReserve=", FreeOf(m_readReserve.get()), "/", m_readReserveSize,
              " writeReserve=", FreeOf(m_writeReserve.get()), "/", m_writeReserveSize,
              " locked=", m_allocator->GetLockedPageCount(), " pinned=", m_mapper->GetPinnedPages());
    const bool expanding = current < configured;
    try
    {
        CacheResizeStatus status;
        if (expanding)
            status = ExpandCache();
        else
        {
            m_lastResizeStatus = CacheResizeStatus::Shrinking;
            status = ShrinkCache(configured);
        }
        m_lastResizeStatus = status;
        return status;
    }
    catch (const CacheStoppedException& e)
    {
        LOG_FATAL(*this, "Cache resize failed: ", GetExceptionInnerWhat(e));
    }
    catch (const std::exception& e)
    {
        LOG_FATAL(*this, "Cache resize failed: ", GetExceptionInnerWhat(e), ". Retry will be scheduled.");
    }
    return expanding ? CacheResizeStatus::NoSpace : CacheResizeStatus::RetryShrink;
}

CacheResizeStatus Cache::ExpandCache()
{
    CacheResizeHelper* helper = m_openParams.resizeHelper;
    const uint64_t total = m_store->GetPageCount();
    uint64_t target = 0;
    if (!helper || !helper->ShouldRequestExpand(m_allocator->GetInitializedPageCount(), total, &target))
        return CacheResizeStatus::Ok;
    const uint64_t page = m_settings.pageSize;
    const uint64_t needed = Above(target, total) * page + EXPANSION_HEADROOM_BYTES;
    uint64_t available = 0;
    if (!HasEnoughDiskSpace(needed, &available))
    {
        NoteSizeLimit(target, needed, available);
        return CacheResizeStatus::NoSpace;
    }
    LOG_DEBUG(*this, "Expanding cache to ", Size(page * target), "...");
    if (target > m_store->GetPageCount())
    {
        const uint64_t old = m_store->GetPageCount();
        // A failed growth keeps the pages the file really has and throws: the pools stay as they are.
        m_store->Resize(target);
        LOG_DEBUG(*this, "Cache expanded from actual ", old, " pages to ", m_store->GetPageCount(), " pages.");
    }
    ExpandPageReservations(target);
    m_settings.SetSize(target * page);
    if (!m_sizeNote.empty() && m_store->GetCapacity() >= ConfiguredBytes())
    {
        LOG_INFO(*this, "The cache has grown to its configured size of ", Size(ConfiguredBytes()), ".");
        m_sizeNote.clear();
    }
    LOG_DEBUG(*this, "Excess pages left to reclaim = ", Above(m_store->GetPageCount(), m_settings.GetPageCount()));
    return m_store->GetPageCount() > m_settings.GetPageCount() ? CacheResizeStatus::Compact : CacheResizeStatus::Ok;
}

void Cache::NoteSizeLimit(uint64_t target, uint64_t needed, uint64_t available)
{
    const uint64_t page = m_settings.pageSize;
    const std::string note = "The cache has " + Size(m_store->GetCapacity()) + " (" +
                             std::to_string(m_store->GetPageCount()) + " pages) of its configured " +
                             Size(ConfiguredBytes()) + ": growing to " + Size(target * page) + " needs " +
                             Size(needed) + " free on its disk (the growth and " + Size(EXPANSION_HEADROOM_BYTES) +
                             " beyond it), and " + Size(available) + " is free";
    if (note == m_sizeNote)
        return;
    m_sizeNote = note;
    LOG_WARNING(*this, note);
}

bool Cache::HasEnoughDiskSpace(uint64_t bytes, uint64_t* availableOut) const
{
    CacheResizeHelper* helper = m_openParams.resizeHelper;
    uint64_t available = 0, total = 0;
    const auto start = std::chrono::steady_clock::now();
    if (!helper || !helper->AvailableSpace(&available, &total))
        return true;
    if (availableOut)
        *availableOut = available;
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    LOG_DEBUG(*this, "Asking for ", GiB(bytes), " cache, the current cache size is ", GiB(m_store->GetCapacity()),
              ", the required additional free disk space is: ", GiB(bytes), ". Available disk space: ", GiB(available),
              " / ", GiB(total), ". Retrieving disk space information took ", micros, " mu.");
    return available >= bytes;
}

void Cache::ExpandPageReservations(uint64_t newTotal)
{
    const uint64_t current = CurrentPoolPages();
    if (current >= newTotal)
        return;
    const uint64_t target = ReserveFor(newTotal);
    // The sizes grow by what is given to them, so that they keep adding up to the new total.
    const uint64_t read = std::min(Above(target, m_readReserveSize), newTotal - current);
    if (read > 0)
    {
        m_readReserveSize += read;
        ReleasePages(read);
    }
    LOG_DEBUG(*this, "Total read reserve = ", m_readReserveSize,
              ", available read reserve = ", FreeOf(m_readReserve.get()));
    const uint64_t rest = newTotal - current - read;
    const uint64_t write = std::min(Above(target, m_writeReserveSize), rest);
    if (write > 0)
    {
        m_writeReserveSize += write;
        ReleasePages(write);
    }
    LOG_DEBUG(*this, "Total write reserve = ", m_writeReserveSize,
              ", available write reserve = ", FreeOf(m_writeReserve.get()));
    ExtendAvailablePages(rest - write);
}

void Cache::ExtendAvailablePages(uint64_t count)
{
    if (count == 0 || !m_availablePages)
        return;
    m_availableSize += count;
    ReleasePages(count);
    LOG_DEBUG(*this, "Available pages increased by ", count);
    LOG_DEBUG(*this, "Available pages = ", FreeOf(m_availablePages.get()));
}

CacheResizeStatus Cache::ShrinkCache(uint64_t bytes)
{
    const uint64_t old = m_store->GetPageCount();
    if (!ShrinkPageReservations(bytes))
        return CacheResizeStatus::RetryShrink;
    m_settings.SetSize(bytes);
    const CacheResizeStatus status = TryCompactCacheUnsafe();
    LOG_NOTICE(*this, "Cache shrunk from actual ", old, " pages to ", CurrentPoolPages(), " pages.");
    LOG_NOTICE(*this, "Excess pages left to reclaim = ", Above(m_store->GetPageCount(), m_settings.GetPageCount()));
    return status;
}

bool Cache::ShrinkPageReservations(uint64_t bytes)
{
    const uint64_t page = m_settings.pageSize;
    const uint64_t current = CurrentPoolPages();
    const uint64_t wanted = bytes / page;
    TRACE_FUNCTION(m_tracer, current, wanted);
    if (wanted >= current)
        return true;
    const uint64_t target = ReserveFor(wanted);
    const uint64_t readCut = Above(m_readReserveSize, target);
    uint64_t writeCut = Above(m_writeReserveSize, target);
    const uint64_t newAvailable = Above(wanted + readCut + writeCut, m_readReserveSize + m_writeReserveSize);
    const uint64_t pinned = m_mapper->GetPinnedPages();
    if (pinned >= newAvailable)
    {
        LOG_WARNING(*this, "Cannot shrink cache to ", Size(bytes), " due to ", Size(pinned * page), " of pinned data.");
        return false;
    }
    LOG_NOTICE(*this, "Shrinking cache to ", Size(bytes), "...");
    if (!AwaitReducePageReserve("read", readCut, m_readReserveSize, m_readReserve.get()))
        return false;
    auto undo = [this](uint64_t& size, uint64_t cut)
    {
        size += cut;
        ReleasePages(cut);
    };
    writeCut = std::min(current - wanted - readCut, writeCut);
    if (!AwaitReducePageReserve("write", writeCut, m_writeReserveSize, m_writeReserve.get()))
    {
        undo(m_readReserveSize, readCut);
        return false;
    }
    if (!AwaitReduceAvailablePages(current - wanted - readCut - writeCut))
    {
        undo(m_writeReserveSize, writeCut);
        undo(m_readReserveSize, readCut);
        return false;
    }
    return true;
}

bool Cache::AwaitReducePageReserve(const char* name, uint64_t count, uint64_t& size, Semaphore* pool)
{
    if (!pool || count == 0)
        return true;
    LOG_DEBUG(*this, "Available ", name, " reserve = ", FreeOf(pool), " out of ", size);
    LOG_DEBUG(*this, "Reducing the ", name, " reserve by ", count, "...");
    uint64_t reduced = pool->TryAcquire(count, {true});
    size -= reduced;
    LOG_DEBUG(*this, "Reduced the ", name, " reserve by ", reduced, " out of ", count, " required reduction");
    bool stopped = false, failed = false;
    try
    {
        while (reduced < count)
        {
            const uint64_t step = std::min(count - reduced, SHRINK_STEP_PAGES);
            m_pendingReduction = pool;
            m_pendingReductionOwed = step;
            pool->AwaitAcquire(step);
            m_pendingReduction = nullptr;
            m_pendingReductionOwed = 0;
            LOG_DEBUG(*this, "Available ", name, " reserve decreased by ", step);
            reduced += step;
            size -= step;
        }
    }
    catch (const CacheStoppedException&)
    {
        stopped = failed = true;
    }
    catch (const std::exception&)
    {
        failed = true;
    }
    if (failed)
    {
        m_pendingReduction = nullptr;
        m_pendingReductionOwed = 0;
        if (stopped)
            LOG_INFO(*this, "Cache is stopping. Interrupted shrinking of ", name, " reserve by ", count,
                     " pages. Restoring ", reduced, " reduced pages.");
        size += reduced;
        ReleasePages(reduced);
        return false;
    }
    LOG_INFO(*this, "Available ", name, " reserve decreased by ", count);
    LOG_DEBUG(*this, "Total ", name, " reserve = ", size, ", available ", name, " reserve = ", FreeOf(pool));
    return true;
}

bool Cache::AwaitReduceAvailablePages(uint64_t count)
{
    if (count == 0 || !m_availablePages)
        return true;
    Semaphore& available = *m_availablePages;
    LOG_DEBUG(*this, "Available pages = ", FreeOf(&available));
    LOG_DEBUG(*this, "Reducing available pages by ", count, "...");
    uint64_t reduced = available.TryAcquire(count, {true});
    m_availableSize -= reduced;
    LOG_DEBUG(*this, "Reduced the available pages by ", reduced, " out of ", count, " required reduction");
    bool stopped = false, failed = false;
    try
    {
        while (reduced < count)
        {
            // Let a waiting write go first.
            RequirePool(m_writeReserve).AwaitAcquire(1);
            ReleasePages(1);
            const uint64_t step = std::min(count - reduced, SHRINK_STEP_PAGES);
            const uint64_t pinned = m_mapper->GetPinnedPages();
            if (m_availableSize <= pinned + step)
            {
                LOG_WARNING(*this, "Cannot shrink cache due to ", pinned, " pinned pages.");
                VELOR_THROW(InvalidConfigException("Cannot shrink cache due to pinned pages"));
            }
            m_pendingReduction = &available;
            m_pendingReductionOwed = step;
            available.AwaitAcquire(step);
            m_pendingReduction = nullptr;
            m_pendingReductionOwed = 0;
            LOG_TRACE(*this, "Available pages reserve decreased by ", step);
            reduced += step;
            m_availableSize -= step;
        }
    }
    catch (const CacheStoppedException&)
    {
        stopped = failed = true;
    }
    catch (const std::exception&)
    {
        failed = true;
    }
    if (failed)
    {
        m_pendingReduction = nullptr;
        m_pendingReductionOwed = 0;
        if (stopped)
            LOG_INFO(*this, "Cache is stopping. Interrupted shrinking of available pages by ", count,
                     " pages. Restoring ", reduced, " reduced pages.");
        m_availableSize += reduced;
        ReleasePages(reduced);
        return false;
    }
    LOG_INFO(*this, "Available pages decreased to ", FreeOf(&available), " by ", count);
    return true;
}

void Cache::OnPagesPinned() const
{
    if (!m_availablePages || m_pendingReduction != m_availablePages.get() || m_pendingReductionOwed == 0)
        return;
    const uint64_t pinned = m_mapper->GetPinnedPages();
    if (m_availableSize >= pinned + m_pendingReductionOwed)
        return;
    LOG_WARNING(*this, "Cannot shrink cache due to ", pinned, " pinned pages.");
    m_availablePages->RejectWaiting(InvalidConfigException("Cannot shrink cache due to pinned pages"));
}

CacheResizeStatus Cache::TryCompactCacheUnsafe()
{
    const uint64_t pages = m_store->GetPageCount();
    const uint64_t wanted = m_settings.GetPageCount();
    if (wanted >= pages)
        return CacheResizeStatus::Ok;
    ++m_performance.compactions;
    const uint64_t excess = pages - wanted;
    // The free pages at the end of the file (all of them when no page is used: the id of none wraps).
    const uint64_t tail = pages - 1 - m_allocator->GetLastUsedPageId();
    uint64_t cut = std::min(excess, tail);
    if (cut < excess)
        cut += TryReclaimPages(excess - cut);
    if (cut > 0)
    {
        TrimCache(std::min(cut, excess));
        m_store->Flush();
    }
    if (m_store->GetPageCount() > m_settings.GetPageCount())
        return CacheResizeStatus::Compact;
    LOG_INFO(*this, "Cache contracted to its configured size of ", Size(m_store->GetCapacity()));
    return CacheResizeStatus::Ok;
}

void Cache::TrimCache(uint64_t count)
{
    const uint64_t target = m_store->GetPageCount() - count;
    TRACE_FUNCTION(m_tracer, m_store->GetPageCount(), target);
    {
        TransactionScope scope(*m_transaction);
        m_allocator->Shrink(target);
        scope.Commit();
    }
    m_store->Resize(target);
    LOG_DEBUG(*this, "Free pages trimmed = ", count, ", to a total of ", m_store->GetPageCount());
}

uint64_t Cache::TryReclaimPages(uint64_t count)
{
    uint64_t released = 0;
    CacheMapperBase::TryUnmapResult result;
    {
        TransactionScope scope(*m_transaction);
        result = m_mapper->TryUnmapSection(count, UnmapEvictable(released));
        scope.Commit();
    }
    ReleasePages(released);
    OnTryReclaimFinished(result);
    return result.reclaimedPages;
}

CacheMapperBase::TryUnmapHandler Cache::UnmapEvictable(uint64_t& released)
{
    return [this, &released](const PageDescriptor& page)
    {
        if (m_inUsePages.Get(page.pageId))
            return false;
        released += m_allocator->Delete({page});
        return true;
    };
}

void Cache::OnTryReclaimFinished(const CacheMapperBase::TryUnmapResult& result)
{
    TraceEvent(m_tracer, "Cache::OnTryReclaimFinished", result.blockingPageId, result.droppedPins);
    if (result.reclaimedPages != 0)
        LOG_DEBUG(*this, "Reclaimed evictable pages = ", result.reclaimedPages);
    m_performance.totalUnpins += result.droppedPins;
    m_compactionDroppedPins += result.droppedPins;
    if (result.blockingPageId == PageDescriptor::UNSET_PAGE)
    {
        if (m_openParams.resizeHelper)
            m_openParams.resizeHelper->CompactFinished(m_compactionDroppedPins != 0);
        m_compactionWatermark = PageDescriptor::UNSET_PAGE;
        m_compactionDroppedPins = 0;
        return;
    }
    // The compaction goes on once this page or one above it is written back or released.
    m_compactionWatermark = result.blockingPageId;
}

void Cache::OnPageFreedForCompaction(uint64_t pageId)
{
    if (m_compactionWatermark == PageDescriptor::UNSET_PAGE || pageId < m_compactionWatermark)
        return;
    m_compactionWatermark = PageDescriptor::UNSET_PAGE;
    if (m_openParams.resizeHelper)
        m_openParams.resizeHelper->TryResizeCache(0);
}

uint64_t Cache::DropEvictable()
{
    uint64_t released = 0, reclaimed = 0;
    {
        TransactionScope scope(*m_transaction);
        reclaimed = m_mapper->UnmapAllEvictable(UnmapEvictable(released));
        scope.Commit();
    }
    ReleasePages(released);
    if (reclaimed != 0)
        LOG_INFO(*this, "Reclaimed evictable pages = ", reclaimed);
    return reclaimed;
}

void Cache::DropCache()
{
    CheckWritable();
    LOG_NOTICE(*this, "Dropping cache...");
    DropEvictable();
    LOG_NOTICE(*this, "Cache dropped.");
}

PruneResult Cache::PruneCache()
{
    CheckWritable();
    LOG_NOTICE(*this, "Pruning cache...");
    ResizeScope scope(*m_resizeOperation);
    const uint64_t page = m_settings.pageSize;
    const uint64_t before = m_store->GetPageCount();
    DropEvictable();
    const uint64_t least = page > PRUNE_KEEP_BYTES ? 0 : PRUNE_KEEP_BYTES / page;
    // Never below the file's smallest size, which the settings' size rule keeps as well.
    const uint64_t keep = std::max({m_allocator->GetLastUsedPageId() + 1, least + 1, MIN_CACHE_PAGES});
    const uint64_t current = CurrentPoolPages();
    if (keep < current)
    {
        const uint64_t cut = current - keep;
        const uint64_t target = ReserveFor(keep);
        const uint64_t readCut = Above(m_readReserveSize, target);
        const uint64_t writeCut = Above(m_writeReserveSize, target);
        // All or nothing, without waiting: only pages that are free now leave the pools.
        if (cut >= readCut + writeCut)
        {
            const uint64_t availableCut = cut - readCut - writeCut;
            if (FreeOf(m_readReserve.get()) >= readCut && FreeOf(m_writeReserve.get()) >= writeCut &&
                FreeOf(m_availablePages.get()) >= availableCut)
            {
                m_readReserve->TryAcquire(readCut, {false});
                m_writeReserve->TryAcquire(writeCut, {false});
                m_availablePages->TryAcquire(availableCut, {false});
                m_readReserveSize -= readCut;
                m_writeReserveSize -= writeCut;
                m_availableSize -= availableCut;
                m_settings.SetSize(keep * page);
            }
        }
    }
    TryCompactCacheUnsafe();
    const uint64_t after = m_store->GetPageCount();
    const uint64_t reclaimed = Above(before, after);
    LOG_INFO(*this, "Pruned cache: reclaimed ", reclaimed, " pages");
    LOG_NOTICE(*this, "Cache pruned to ", Size(after * page), " (", after, " pages).");
    return {reclaimed, after, page};
}

} // namespace BlockStore
