// The engine's page pools, reservations, range locks and write-back switches.

#include <algorithm>

#include "Actors/ResumableActorHostBase.h"
#include "Actors/Semaphore.h"
#include "BlockStore/Cache/Cache.h"
#include "BlockStore/Cache/CacheGuard.h"
#include "BlockStore/Cache/CacheTrace.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Profile/ProfileScope.h"
#include "ObjectStore/ObjectStoreExceptions.h"

namespace BlockStore
{

namespace
{
// A pool with waiters has nothing to give to anyone else.
uint64_t FreeOf(const Semaphore* pool)
{
    if (!pool || pool->GetWaiterCount() != 0)
        return 0;
    return pool->GetFreeUnits();
}

uint64_t ReserveFor(uint64_t total)
{
    return std::max<uint64_t>(1, 10 * total / 100);
}
} // namespace

Semaphore& Cache::RequirePool(const std::unique_ptr<Semaphore>& pool) const
{
    if (!pool)
        VELOR_THROW(InvalidStateException("The data cache is not open."));
    return *pool;
}

uint64_t Cache::GetTotalPages() const
{
    return m_store->GetPageCount();
}

uint64_t Cache::GetConsumedCapacity() const
{
    return m_open ? m_allocator->GetInitializedPageCount() * m_settings.pageSize : ConfiguredBytes();
}

ResumableActor* Cache::GetParent() const
{
    return ResumableActorHostBase::currentActor;
}

uint64_t Cache::ConfiguredBytes() const
{
    const uint64_t bytes = m_openParams.resizeHelper ? m_openParams.resizeHelper->GetConfiguredSize() : m_settings.size;
    return m_settings.pageSize == 0 ? 0 : bytes / m_settings.pageSize * m_settings.pageSize;
}

uint64_t Cache::ConfiguredPages() const
{
    return m_settings.pageSize == 0 ? 0 : ConfiguredBytes() / m_settings.pageSize;
}

void Cache::SetUpAvailablePages()
{
    const uint64_t total = m_store->GetPageCount();
    m_readReserveSize = m_writeReserveSize = ReserveFor(total);
    m_availableSize =
        total > m_readReserveSize + m_writeReserveSize ? total - m_readReserveSize - m_writeReserveSize : 0;
    ResumableActor* owner = ResumableActorHostBase::currentActor;
    auto hook = [this] { OnPoolEmpty(); };
    m_availablePages = std::make_unique<Semaphore>(owner, 0, hook);
    m_readReserve = std::make_unique<Semaphore>(owner, 0, hook);
    m_writeReserve = std::make_unique<Semaphore>(owner, 0, hook);
    m_pendingReduction = nullptr;
    m_pendingReductionOwed = 0;
    ++m_poolGeneration;
    const uint64_t locked = m_allocator->GetLockedPageCount();
    ReleasePages(locked >= total ? 0 : total - locked);
    LOG_INFO(*this, "Opened cache with availablePages=", FreeOf(m_availablePages.get()), "/", m_availableSize,
             " readReserve=", FreeOf(m_readReserve.get()), "/", m_readReserveSize,
             " writeReserve=", FreeOf(m_writeReserve.get()), "/", m_writeReserveSize);
}

void Cache::OnPoolEmpty()
{
    CacheResizeHelper* helper = m_openParams.resizeHelper;
    if (!helper || m_failed)
        return;
    if (m_store->GetCapacity() >= ConfiguredBytes())
        return;
    if (helper->ShouldRequestExpand(m_allocator->GetInitializedPageCount(), m_store->GetPageCount(), nullptr))
        helper->TryResizeCache(0);
}

void Cache::ReleasePages(uint64_t count)
{
    if (count == 0)
        return;
    if (m_pendingReduction && m_pendingReductionOwed > 0)
    {
        const uint64_t given = std::min(count, m_pendingReductionOwed);
        m_pendingReductionOwed -= given;
        count -= given;
        m_pendingReduction->Release(given);
        if (count == 0)
            return;
    }
    auto refill = [&count](Semaphore* pool, uint64_t size)
    {
        const uint64_t free = FreeOf(pool);
        if (!pool || count == 0 || free >= size)
            return;
        const uint64_t given = std::min(count, size - free);
        count -= given;
        pool->Release(given);
    };
    refill(m_readReserve.get(), m_readReserveSize);
    refill(m_writeReserve.get(), m_writeReserveSize);
    if (count != 0 && m_availablePages)
        m_availablePages->Release(count);
}

void Cache::ReleasePagesOf(uint64_t generation, uint64_t count)
{
    if (generation == m_poolGeneration)
        ReleasePages(count);
}

uint64_t Cache::CalculateRequiredPages(const BlockInterval& blocks) const
{
    const uint64_t count = blocks.Length();
    if (m_store->GetPageCount() >= count)
        return count;
    VELOR_THROW(InvalidArgumentException("The request is too big to fit in the cache."), count,
                m_store->GetPageCount());
}

uint64_t Cache::TryReserveReadPages(const BlockInterval& blocks)
{
    const uint64_t count = CalculateRequiredPages(blocks);
    if (count == 0)
        return 0;
    const uint64_t got = RequirePool(m_availablePages).TryAcquire(count, {true});
    if (got == count)
        return count;
    if (RequirePool(m_readReserve).TryAcquire(count - got, {false}) != 0)
        return count;
    ReleasePages(got);
    if (m_updater && m_updater->IsEnabled())
        m_updater->ScheduleUpdates(true);
    return 0;
}

uint64_t Cache::AwaitReserveWritePages(const BlockInterval& blocks)
{
    const uint64_t count = CalculateRequiredPages(blocks);
    if (count == 0)
        return 0;
    const uint64_t got = RequirePool(m_availablePages).TryAcquire(count, {true});
    if (got == count)
        return count;
    Semaphore& reserve = RequirePool(m_writeReserve);
    if (reserve.TryAcquire(count - got, {false}) != 0)
        return count;
    const uint64_t generation = m_poolGeneration;
    try
    {
        if (m_updater && m_updater->GetRequestsLimit() != 0 && m_updater->IsEnabled())
            m_updater->ScheduleUpdates(true);
        else if (m_store->GetCapacity() >= ConfiguredBytes())
        {
            // Write-back cannot free pages and the file will not grow: waiting would never end.
            CheckBackendAccessible();
            std::rethrow_exception(CreateOfflineModeException());
        }
        reserve.AwaitAcquire(count - got);
    }
    catch (...)
    {
        ReleasePagesOf(generation, got);
        throw;
    }
    return count;
}

uint64_t Cache::TryReservePinnedPages(const BlockInterval& blocks)
{
    const uint64_t count = CalculateRequiredPages(blocks);
    if (count == 0)
        return 0;
    return RequirePool(m_availablePages).TryAcquire(count, {false});
}

std::exception_ptr Cache::CreateOfflineModeException()
{
    return std::make_exception_ptr(MakeExceptionWrapper(ObjectStoreException("Offline mode - cache full!", true),
                                                        __PRETTY_FUNCTION__, "BlockStore/Cache", __LINE__));
}

void Cache::CheckBackendAccessible() const
{
    if (!m_updater || m_updater->GetRequestsLimit() == 0)
        VELOR_THROW(ObjectStoreInaccessibleException());
}

bool Cache::NeedsExpand() const
{
    if (!m_availablePages || m_settings.pageSize == 0)
        return false;
    const float page = static_cast<float>(m_settings.pageSize);
    auto short_of = [page](float margin, uint64_t size, uint64_t free)
    {
        const float used = static_cast<float>(size) - static_cast<float>(free);
        return margin / page + used > static_cast<float>(size);
    };
    return short_of(167772160.0f, m_availableSize, FreeOf(m_availablePages.get())) ||
           short_of(20971520.0f, m_readReserveSize, FreeOf(m_readReserve.get())) ||
           short_of(20971520.0f, m_writeReserveSize, FreeOf(m_writeReserve.get()));
}

Cache::PoolState Cache::GetPoolState() const
{
    return {FreeOf(m_availablePages.get()), m_availableSize,   FreeOf(m_readReserve.get()), m_readReserveSize,
            FreeOf(m_writeReserve.get()),   m_writeReserveSize};
}

void Cache::UnlockAllocatedPage(const PageDescriptor& page)
{
    m_allocator->Unlock({page});
    ReleasePages(1);
}

PageDescriptors Cache::AddMissingPages(const ExtendedObjectId& id, PageDescriptors* existing,
                                       const BlockInterval& blocks, PagesInUseGuard* guard)
{
    VELOR_PROFILE_FUNCTION();
    const uint64_t length = blocks.Length();
    if (length <= existing->size())
        return {};
    PageDescriptors added = m_allocator->New(length - existing->size());
    guard->AddPages(added);
    size_t next = 0;
    auto position = existing->begin();
    for (uint32_t block = blocks.begin; block < blocks.end && next < added.size(); ++block)
    {
        while (position != existing->end() && position->blockId < block)
            ++position;
        if (position != existing->end() && position->blockId == block)
            continue;
        PageDescriptor& page = added[next++];
        page.objectId = id;
        page.blockId = block;
        position = existing->insert(position, page) + 1;
    }
    // Pages the walk could not place (an existing list that was not in block order) are not kept.
    if (next < added.size())
    {
        PageDescriptors unplaced(added.begin() + static_cast<std::ptrdiff_t>(next), added.end());
        added.resize(next);
        m_allocator->Delete(unplaced);
    }
    m_mapper->MapPages(id, added);
    return added;
}

void Cache::UnmapUnusedPages(const ExtendedObjectId& id, const PageDescriptors& pages)
{
    for (const PageDescriptor& page : pages)
    {
        bool unmapped = false;
        m_mapper->UnmapPages(id, {page.blockId, page.blockId + 1}, [&](const PageDescriptor&) { unmapped = true; });
        if (unmapped)
            ReleasePages(m_allocator->Delete({page}));
    }
}

AwaitableBlockRangeGuard Cache::LockFrontend(const ExtendedObjectId& id, const BlockInterval& blocks)
{
    VELOR_PROFILE_FUNCTION();
    if (!m_frontendLocks)
        VELOR_THROW(InvalidStateException("The data cache is not open."));
    return AwaitableBlockRangeGuard(m_frontendLocks.get(), id, blocks);
}

AwaitableBlockRangeGuard Cache::LockBackend(const ExtendedObjectId& id, const BlockInterval& blocks)
{
    VELOR_PROFILE_FUNCTION();
    if (!m_backendLocks)
        VELOR_THROW(InvalidStateException("The data cache is not open."));
    return AwaitableBlockRangeGuard(m_backendLocks.get(), id, blocks);
}

void Cache::SetBackendPutLimit(uint32_t limit)
{
    if (!m_updater)
        return;
    m_updater->SetRequestsLimit(limit);
    TraceEvent(m_tracer, "Cache::SetBackendPutLimit", limit);
    if (m_updater->GetRequestsLimit() == 0)
        RejectWaitingWriteIos(std::make_exception_ptr(MakeExceptionWrapper(
            ObjectStoreInaccessibleException(), __PRETTY_FUNCTION__, "BlockStore/Cache", __LINE__)));
}

void Cache::SetBackendGetLimit(uint32_t limit)
{
    if (m_invalidator)
        m_invalidator->SetRequestsLimit(limit);
    TraceEvent(m_tracer, "Cache::SetBackendGetLimit", limit);
}

void Cache::EnableBackendWrites()
{
    if (m_updater)
        m_updater->Enable(m_settings);
}

void Cache::DisableBackendWrites()
{
    RejectWaitingWriteIos(std::make_exception_ptr(MakeExceptionWrapper(
        InvalidStateException("Backend writes disabled"), __PRETTY_FUNCTION__, "BlockStore/Cache", __LINE__)));
    if (m_updater)
        m_updater->Disable();
}

void Cache::RejectWaitingWriteIos(std::exception_ptr error)
{
    if (!m_writeReserve)
        return;
    const uint64_t failed = m_writeReserve->RejectWaiting(std::move(error));
    TraceEvent(m_tracer, "Cache::RejectWaitingWriteIos", failed);
}

} // namespace BlockStore
