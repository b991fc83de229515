#include "BlockStore/Cache/CacheAllocator.h"

#include <algorithm>

#include "BlockStore/Cache/AllocatorKvHelper.h"
#include "BlockStore/Cache/CacheCallbacks.h"
#include "BlockStore/Cache/CacheKv.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Logger/Logging.h"
#include "Common/Profile/ProfileScope.h"
#include "Common/Utils/Singleton.h"
#include "KeyStore/Common/KeyStore.h"

namespace BlockStore
{

using Kv = AllocatorKvHelper;

CacheAllocator::CacheAllocator(CacheAllocatorParams params)
    : Logger("DataCache.PageAllocator"), m_version(params.version), m_eviction(std::move(params.eviction)),
      m_keyStore(std::move(params.keyStore)), m_transactionContext(std::move(params.transactionContext))
{
    m_transactionContext->AddListener(&m_initializedPageCount);
}

CacheAllocator::~CacheAllocator()
{
    if (m_recoveryIndex)
        m_transactionContext->RemoveListener(m_recoveryIndex.get());
    m_transactionContext->RemoveListener(&m_initializedPageCount);
}

bool CacheAllocator::RecoveryIndex::IsFree(uint64_t pageId) const
{
    return std::binary_search(freePages.begin(), freePages.end(), pageId);
}

const EvictionStrategyBase::TrackedState* CacheAllocator::RecoveryIndex::StateOf(uint64_t pageId) const
{
    auto it = std::lower_bound(tracked.begin(), tracked.end(), pageId,
                               [](const auto& entry, uint64_t id) { return entry.first < id; });
    return it != tracked.end() && it->first == pageId ? &it->second : nullptr;
}

const CacheAllocator::RecoveryIndex* CacheAllocator::CurrentRecoveryIndex()
{
    constexpr int MAX_READS = 16;
    if (!m_recoveryIndex)
    {
        m_recoveryIndex = std::make_unique<RecoveryIndex>();
        m_transactionContext->AddListener(m_recoveryIndex.get());
    }
    RecoveryIndex& index = *m_recoveryIndex;
    if (!index.valid)
    {
        if (index.reads >= MAX_READS)
            return nullptr;
        ++index.reads;
        index.freePages.clear();
        for (auto it = m_keyStore->GetIterator(Kv::FreePages(), nullptr); it->IsValid(); it->MoveNext())
            index.freePages.push_back(Kv::FreePageId(ConstTuple(it->GetKey())));
        if (!std::is_sorted(index.freePages.begin(), index.freePages.end()))
            std::sort(index.freePages.begin(), index.freePages.end());
        index.tracked = m_eviction->ReadTrackedPages();
        index.valid = true;
    }
    return &index;
}

bool CacheAllocator::IsEvictable(const RecoveryIndex* index, uint64_t pageId) const
{
    const EvictionStrategyBase::TrackedState* state = index ? index->StateOf(pageId) : nullptr;
    if (!state || *state == EvictionStrategyBase::TrackedState::Unreadable)
        return m_eviction->IsEvictable(pageId); // refuses what the order cannot answer
    return *state == EvictionStrategyBase::TrackedState::Evictable;
}

uint64_t CacheAllocator::Total() const
{
    if (!m_pageCountProvider)
        VELOR_THROW(InvalidStateException("The cache allocator has no page count provider."));
    return m_pageCountProvider->GetPageCount();
}

void CacheAllocator::RegisterEvictionHandler(std::function<bool(uint64_t pageId)> handler)
{
    m_eviction->RegisterEvictionHandler(std::move(handler));
}

CacheVersion CacheAllocator::Open(bool reset)
{
    VELOR_PROFILE_FUNCTION();
    if (m_opened)
        VELOR_THROW(InvalidStateException("The cache allocator is already opened."));
    CacheVersion version = m_version;
    if (Kv::InitializeCacheMetaVersion(m_keyStore.get(), &version))
        reset = true;
    m_eviction->Open(reset);
    if (reset)
        m_initializedPageCount.value = 0;
    else
    {
        CheckTotals();
        m_initializedPageCount.value = CalculateInitializedPages();
    }
    LOG_INFO(*this, "Opening CacheAllocator with reset=", reset ? 1 : 0, " freePageCount=", GetFreePageCount(),
             " maxPageCount=", Total(), " initializedPageCount=", m_initializedPageCount.value);
    m_opened = true;
    return version;
}

void CacheAllocator::CheckTotals() const
{
    // More pages in use than the store holds: the counters cannot be trusted, and a free count computed
    // from them would wrap.
    const uint64_t total = Total();
    const uint64_t locked = GetLockedPageCount(), evictable = GetEvictablePageCount();
    if (locked > total || evictable > total - locked)
        VELOR_THROW(InvalidStateException("Inconsistent numbers of total, free, locked and evictable pages"), total,
                    locked, evictable);
}

uint64_t CacheAllocator::CalculateInitializedPages()
{
    uint64_t lastFree = PageDescriptor::UNSET_PAGE;
    auto it = m_keyStore->GetReverseIterator(Kv::FreePages(), nullptr);
    if (it->IsValid())
        lastFree = Kv::FreePageId(ConstTuple(it->GetKey()));
    const uint64_t lastUsed = m_eviction->GetLastUsedPageId();
    // An id of all ones (none) wraps to 0.
    const uint64_t result = std::min(std::max(lastFree + 1, lastUsed + 1), Total());
    LOG_INFO(*this, "Calculated initializedPages=", result, " based on lastFreePageId=", lastFree,
             " and lastUsedPageId=", lastUsed, " and total page count ", Total());
    return result;
}

std::pair<CacheVersion, CacheStorePageCheckFunction> CacheAllocator::OpenForRecovery()
{
    CacheStorePageCheckFunction check = [this](const PageDescriptor& page, bool dirty)
    {
        const RecoveryIndex* index = CurrentRecoveryIndex();
        if (index ? index->IsFree(page.pageId) : Kv::IsFreePage(m_keyStore.get(), page.pageId))
        {
            LOG_WARNING(*this, "Allocator knows page ", page.pageId, " as free");
            return false;
        }
        const bool expected = !dirty && !page.pinned;
        if (IsEvictable(index, page.pageId) != expected)
        {
            LOG_WARNING(*this, "Locked state ", expected ? 1 : 0, " for page ", page.pageId,
                        " disagrees with the allocator");
            return false;
        }
        return true;
    };
    try
    {
        return {Open(false), check};
    }
    catch (const InternalErrorException& e)
    {
        LOG_ERROR(Singleton<Logging>::Instance().GetRootLogger(), "InternalErrorException: ", e.what());
    }
    catch (const std::exception&)
    {
    }
    if (m_opened)
        VELOR_THROW(InvalidStateException("The cache allocator is already opened."));
    const uint64_t total = Total();
    LOG_WARNING(*this, "Allocator ReOpen failed. Doing a thorough recovery for ", total, " pages.");
    m_eviction->OpenForRecovery(total,
                                [this, total](uint64_t pageId)
                                {
                                    if (pageId < total && !Kv::IsFreePage(m_keyStore.get(), pageId))
                                        Kv::SetFreePage(m_keyStore.get(), pageId);
                                });
    m_initializedPageCount.value = CalculateInitializedPages();
    CacheVersion version = 1;
    Kv::InitializeCacheMetaVersion(m_keyStore.get(), &version);
    m_opened = true;
    return {version, check};
}

void CacheAllocator::Close()
{
    VELOR_PROFILE_FUNCTION();
    if (!m_opened)
        return;
    m_eviction->Close();
    LOG_INFO(*this, "Closing CacheAllocator with initializedPageCount=", m_initializedPageCount.value,
             ", maxPageCount=", Total());
    m_opened = false;
}

uint64_t CacheAllocator::GetFreePageCount() const
{
    const uint64_t total = Total();
    const uint64_t used = GetLockedPageCount() + GetEvictablePageCount();
    return used >= total ? 0 : total - used;
}

PageDescriptors CacheAllocator::New(uint64_t count)
{
    VELOR_PROFILE_FUNCTION();
    const uint64_t total = Total();
    if (count > total)
        VELOR_THROW(InvalidArgumentException("Too many pages requested"), count, total);
    PageDescriptors pages;
    if (count == 0)
        return pages;
    auto make = [](uint64_t pageId)
    {
        PageDescriptor page;
        page.pageId = pageId;
        return page;
    };
    if (m_initializedPageCount.value != 0)
    {
        std::vector<Tuple> taken;
        for (auto it = m_keyStore->GetIterator(Kv::FreePagesToLimit(m_initializedPageCount.value - 1), nullptr);
             it->IsValid() && pages.size() < count; it->MoveNext())
        {
            pages.push_back(make(Kv::FreePageId(ConstTuple(it->GetKey()))));
            taken.emplace_back(ConstTuple(it->GetKey()));
        }
        for (const Tuple& key : taken)
            CacheKv::Delete(m_keyStore.get(), key);
    }
    if (pages.size() < count)
    {
        if (m_resizeHelper && m_resizeHelper->ShouldRequestExpand(m_initializedPageCount.value, total, nullptr))
            m_resizeHelper->TryResizeCache(0);
        const uint64_t missing = count - pages.size();
        const uint64_t bound = std::min(total, m_initializedPageCount.value + missing);
        for (uint64_t pageId = m_initializedPageCount.value; pageId < bound; ++pageId)
            pages.push_back(make(pageId));
        m_initializedPageCount.value = std::max(m_initializedPageCount.value, bound);
    }
    // Evict before the new pages are tracked: the eviction walk must never hand back a page this call has
    // just taken, or one page would be given out twice.
    PageDescriptors evicted;
    if (pages.size() < count)
        evicted = m_eviction->EvictPages(count - pages.size());
    for (const PageDescriptor& page : pages)
        m_eviction->AddPage(page.pageId);
    Touch(evicted);
    pages.insert(pages.end(), evicted.begin(), evicted.end());
    return pages;
}

void CacheAllocator::Touch(const PageDescriptors& pages)
{
    VELOR_PROFILE_FUNCTION();
    for (const PageDescriptor& page : pages)
        m_eviction->TouchPage(page.pageId);
}

uint64_t CacheAllocator::Delete(const PageDescriptors& pages)
{
    VELOR_PROFILE_FUNCTION();
    uint64_t locked = 0;
    for (const PageDescriptor& page : pages)
    {
        if (!m_eviction->RemovePage(page.pageId))
            ++locked;
        Kv::SetFreePage(m_keyStore.get(), page.pageId);
    }
    return locked;
}

uint64_t CacheAllocator::Lock(const PageDescriptors& pages)
{
    VELOR_PROFILE_FUNCTION();
    uint64_t locked = 0;
    for (const PageDescriptor& page : pages)
        locked += m_eviction->LockPage(page.pageId) ? 1 : 0;
    return locked;
}

void CacheAllocator::Unlock(const PageDescriptors& pages)
{
    for (const PageDescriptor& page : pages)
        m_eviction->UnlockPage(page.pageId);
}

void CacheAllocator::Shrink(uint64_t newPageCount)
{
    if (!m_opened)
        VELOR_THROW(InvalidStateException("Cache allocator not opened."));
    const uint64_t total = Total();
    if (newPageCount < total)
        Trim(total - newPageCount);
}

void CacheAllocator::Trim(uint64_t count)
{
    const uint64_t uninitialized = Total() - m_initializedPageCount.value;
    if (uninitialized >= count)
        return;
    const uint64_t needed = count - uninitialized;
    uint64_t expected = m_initializedPageCount.value - 1;
    uint64_t removed = 0;
    std::vector<Tuple> keys;
    for (auto it = m_keyStore->GetReverseIterator(Kv::FreePages(), nullptr); it->IsValid() && removed < needed;
         it->MovePrev())
    {
        const uint64_t found = Kv::FreePageId(ConstTuple(it->GetKey()));
        if (found != expected)
            VELOR_THROW(InvalidStateException("Expected page id is not on the free list"), expected, found);
        keys.emplace_back(ConstTuple(it->GetKey()));
        ++removed;
        --expected;
    }
    if (removed < needed)
        VELOR_THROW(InvalidStateException("There were not enough pages on the free list"), removed, needed);
    for (const Tuple& key : keys)
        CacheKv::Delete(m_keyStore.get(), key);
    m_initializedPageCount.value -= needed;
    LOG_DEBUG(*this, "Free pages removed: ", needed);
}

void CacheAllocator::CleanExcessFreePages()
{
    const uint64_t lastUsed = m_eviction->GetLastUsedPageId();
    std::vector<Tuple> keys;
    if (lastUsed != PageDescriptor::UNSET_PAGE)
    {
        for (auto it = m_keyStore->GetReverseIterator(Kv::FreePages(), nullptr); it->IsValid(); it->MovePrev())
        {
            if (Kv::FreePageId(ConstTuple(it->GetKey())) <= lastUsed)
                break;
            keys.emplace_back(ConstTuple(it->GetKey()));
        }
    }
    for (const Tuple& key : keys)
        CacheKv::Delete(m_keyStore.get(), key);
    m_initializedPageCount.value = CalculateInitializedPages();
}

void CacheAllocator::FinalizeUpgrade(uint32_t fromVersion)
{
    Kv::WriteCacheMetaVersion(m_keyStore.get(), m_version);
    if (fromVersion <= 2)
        CleanExcessFreePages();
}

} // namespace BlockStore
