#include "BlockStore/Cache/LRUEviction.h"

#include <algorithm>

#include <map>

#include "BlockStore/Cache/CacheKv.h"
#include "BlockStore/Cache/LRUEvictionKvHelper.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Logger/Logging.h"
#include "Common/Utils/Singleton.h"
#include "KeyStore/Common/KeyStore.h"

namespace BlockStore
{

using Kv = LRUEvictionKvHelper;

LRUEviction::LRUEviction(std::shared_ptr<KeyStore> store, std::shared_ptr<CacheTransactionContext> transaction)
    : Logger("DataCache.PageEviction"), m_store(std::move(store)), m_transaction(std::move(transaction))
{
    m_transaction->AddListener(&m_lockedCount);
    m_transaction->AddListener(&m_evictableCount);
    m_transaction->AddListener(&m_lastUsedSequence);
}

LRUEviction::~LRUEviction()
{
    m_transaction->RemoveListener(&m_lastUsedSequence);
    m_transaction->RemoveListener(&m_evictableCount);
    m_transaction->RemoveListener(&m_lockedCount);
}

uint64_t LRUEviction::Sequence(uint64_t pageId) const
{
    return CacheKv::GetRaw(m_store.get(), Kv::PageKey(pageId));
}

void LRUEviction::Track(uint64_t pageId)
{
    const uint64_t sequence = ++m_lastUsedSequence.value;
    CacheKv::PutRaw(m_store.get(), Kv::PageKey(pageId), sequence);
    CacheKv::PutRaw(m_store.get(), Kv::SequenceKey(sequence), pageId);
}

void LRUEviction::AddPage(uint64_t pageId)
{
    Track(pageId);
    ++m_evictableCount.value;
}

void LRUEviction::TouchPage(uint64_t pageId)
{
    const uint64_t sequence = Sequence(pageId);
    if (sequence == Kv::LOCKED_SEQNUM)
        return;
    CacheKv::Delete(m_store.get(), Kv::SequenceKey(sequence));
    Track(pageId);
}

bool LRUEviction::LockPage(uint64_t pageId)
{
    const uint64_t sequence = Sequence(pageId);
    if (sequence == Kv::LOCKED_SEQNUM)
        return false;
    CacheKv::Delete(m_store.get(), Kv::SequenceKey(sequence));
    CacheKv::PutRaw(m_store.get(), Kv::PageKey(pageId), Kv::LOCKED_SEQNUM);
    --m_evictableCount.value;
    ++m_lockedCount.value;
    return true;
}

void LRUEviction::UnlockPage(uint64_t pageId)
{
    const uint64_t sequence = Sequence(pageId);
    CacheKv::Delete(m_store.get(), Kv::SequenceKey(sequence));
    --m_lockedCount.value;
    AddPage(pageId);
}

bool LRUEviction::RemovePage(uint64_t pageId)
{
    const uint64_t sequence = Sequence(pageId);
    const bool evictable = sequence != Kv::LOCKED_SEQNUM;
    if (evictable)
    {
        CacheKv::Delete(m_store.get(), Kv::SequenceKey(sequence));
        --m_evictableCount.value;
    }
    else
        --m_lockedCount.value;
    CacheKv::Delete(m_store.get(), Kv::PageKey(pageId));
    return evictable;
}

bool LRUEviction::IsEvictable(uint64_t pageId) const
{
    return Sequence(pageId) != Kv::LOCKED_SEQNUM;
}

std::vector<PageDescriptor> LRUEviction::EvictPages(uint64_t count)
{
    std::vector<PageDescriptor> result;
    std::vector<uint64_t> visited;
    try
    {
        for (auto it = m_store->GetIterator(Kv::EvictablePagesBySequence(), nullptr); count > 0 && it->IsValid();
             it->MoveNext())
        {
            const uint64_t pageId = CacheKv::ParseRaw(it->GetValue());
            visited.push_back(pageId);
            if (!m_evictionHandler || m_evictionHandler(pageId))
            {
                PageDescriptor page;
                page.pageId = pageId;
                result.push_back(std::move(page));
                --count;
            }
        }
    }
    catch (...)
    {
        // Pages already looked at become the most recently used also when the walk fails.
        for (uint64_t pageId : visited)
            TouchPage(pageId);
        throw;
    }
    for (uint64_t pageId : visited)
        TouchPage(pageId);
    return result;
}

uint64_t LRUEviction::GetLastUsedPageId() const
{
    auto it = m_store->GetReverseIterator(Kv::TrackedPages(), nullptr);
    if (!it->IsValid())
        return PageDescriptor::UNSET_PAGE;
    return Kv::TrackedPageId(ConstTuple(it->GetKey()));
}

void LRUEviction::Open(bool reset)
{
    if (reset)
    {
        std::vector<Tuple> keys;
        for (auto it = m_store->GetIterator(Kv::TrackedPages(), nullptr); it->IsValid(); it->MoveNext())
            keys.emplace_back(ConstTuple(it->GetKey()));
        for (auto it = m_store->GetIterator(Kv::EvictablePagesBySequence(), nullptr); it->IsValid(); it->MoveNext())
            keys.emplace_back(ConstTuple(it->GetKey()));
        for (const Tuple& key : keys)
            CacheKv::Delete(m_store.get(), key);
        m_lastUsedSequence.value = 0;
        m_lockedCount.value = 0;
        m_evictableCount.value = 0;
    }
    else
    {
        const Kv::State state = Kv::LoadState(m_store.get());
        m_lastUsedSequence.value = state.lastUsedSequence;
        m_lockedCount.value = state.lockedCount;
        m_evictableCount.value = state.evictableCount;
        auto last = m_store->GetReverseIterator(Kv::EvictablePagesBySequence(), nullptr);
        if (last->IsValid() && m_lastUsedSequence.value < Kv::SequenceNumber(ConstTuple(last->GetKey())))
            VELOR_THROW(InvalidStateException("The stored biggest eviction sequence number is not correct"));
    }
    Kv::DeleteState(m_store.get());
    LogCounters("Opening");
}

void LRUEviction::OpenForRecovery(uint64_t pageCount, const PageDroppedCallback& onPageDropped)
{
    try
    {
        Open(false);
        return;
    }
    catch (const InternalErrorException& e)
    {
        LOG_ERROR(Singleton<Logging>::Instance().GetRootLogger(), "InternalErrorException: ", e.what());
    }
    catch (const std::exception&)
    {
    }
    LOG_WARNING(*this, "ReOpen failed. Doing a thorough recovery.");
    ThoroughRecovery(pageCount, onPageDropped);
}

void LRUEviction::ThoroughRecovery(uint64_t pageCount, const PageDroppedCallback& onPageDropped)
{
    m_lockedCount.value = 0;
    m_evictableCount.value = 0;
    m_lastUsedSequence.value = 0;

    // The order is read once, in key order, and both maps are checked against each other in memory.
    struct OrderEntry
    {
        uint64_t sequence = 0;
        uint64_t pageId = PageDescriptor::UNSET_PAGE;
        bool readable = true;
        Tuple key;
    };
    std::vector<OrderEntry> order;
    for (auto it = m_store->GetIterator(Kv::EvictablePagesBySequence(), nullptr); it->IsValid(); it->MoveNext())
    {
        OrderEntry entry;
        entry.key = Tuple(ConstTuple(it->GetKey()));
        entry.sequence = Kv::SequenceNumber(ConstTuple(entry.key));
        try
        {
            entry.pageId = CacheKv::ParseRaw(it->GetValue());
        }
        catch (const std::bad_cast&)
        {
            entry.readable = false;
        }
        order.push_back(std::move(entry));
    }
    auto bySequence = [](const OrderEntry& a, const OrderEntry& b) { return a.sequence < b.sequence; };
    if (!std::is_sorted(order.begin(), order.end(), bySequence))
        std::sort(order.begin(), order.end(), bySequence);
    auto entryOf = [&](uint64_t sequence) -> const OrderEntry*
    {
        auto found = std::lower_bound(order.begin(), order.end(), sequence,
                                      [](const OrderEntry& entry, uint64_t s) { return entry.sequence < s; });
        return found != order.end() && found->sequence == sequence ? &*found : nullptr;
    };

    // Page to sequence. A page whose "P" entry is lost or names another page is still in use as far as
    // anyone knows: it stays tracked, as locked.
    std::vector<std::pair<uint64_t, uint64_t>> tracked; // page -> sequence, as kept
    std::vector<uint64_t> dropped;
    std::vector<uint64_t> relocked;
    for (auto it = m_store->GetIterator(Kv::TrackedPages(), nullptr); it->IsValid(); it->MoveNext())
    {
        const uint64_t pageId = Kv::TrackedPageId(ConstTuple(it->GetKey()));
        uint64_t sequence = 0;
        bool readable = true;
        try
        {
            sequence = CacheKv::ParseRaw(it->GetValue());
        }
        catch (const std::bad_cast&)
        {
            readable = false;
        }
        if (pageId >= pageCount)
        {
            dropped.push_back(pageId);
            continue;
        }
        bool valid = readable && sequence == Kv::LOCKED_SEQNUM;
        if (readable && !valid)
        {
            const OrderEntry* entry = entryOf(sequence);
            if (entry && !entry->readable)
                CacheKv::GetRaw(m_store.get(), entry->key); // refuses the unreadable value
            valid = entry && entry->pageId == pageId;
        }
        if (!valid)
        {
            relocked.push_back(pageId);
            sequence = Kv::LOCKED_SEQNUM;
        }
        tracked.emplace_back(pageId, sequence);
        ++(sequence == Kv::LOCKED_SEQNUM ? m_lockedCount.value : m_evictableCount.value);
    }
    if (!std::is_sorted(tracked.begin(), tracked.end()))
        std::sort(tracked.begin(), tracked.end());
    for (uint64_t pageId : dropped)
        CacheKv::Delete(m_store.get(), Kv::PageKey(pageId));
    for (uint64_t pageId : relocked)
    {
        LOG_WARNING(*this, "Page ", pageId, " has no valid eviction order entry; it stays tracked as locked.");
        CacheKv::PutRaw(m_store.get(), Kv::PageKey(pageId), Kv::LOCKED_SEQNUM);
    }

    // Sequence to page. A stray entry is deleted; its page is reported only when nothing tracks it.
    auto sequenceOf = [&](uint64_t pageId) -> const uint64_t*
    {
        auto found = std::lower_bound(tracked.begin(), tracked.end(), std::make_pair(pageId, uint64_t(0)));
        return found != tracked.end() && found->first == pageId ? &found->second : nullptr;
    };
    std::vector<const OrderEntry*> stray;
    for (const OrderEntry& entry : order)
    {
        const uint64_t* kept = sequenceOf(entry.pageId);
        if (entry.pageId < pageCount && kept && *kept == entry.sequence)
            m_lastUsedSequence.value = entry.sequence;
        else
            stray.push_back(&entry);
    }
    for (const OrderEntry* entry : stray)
    {
        CacheKv::Delete(m_store.get(), entry->key);
        if (entry->pageId != PageDescriptor::UNSET_PAGE && !sequenceOf(entry->pageId))
            dropped.push_back(entry->pageId);
    }
    for (uint64_t pageId : dropped)
        onPageDropped(pageId);
}

std::vector<std::pair<uint64_t, EvictionStrategyBase::TrackedState>> LRUEviction::ReadTrackedPages() const
{
    std::vector<std::pair<uint64_t, TrackedState>> pages;
    for (auto it = m_store->GetIterator(Kv::TrackedPages(), nullptr); it->IsValid(); it->MoveNext())
    {
        TrackedState state = TrackedState::Unreadable;
        try
        {
            state =
                CacheKv::ParseRaw(it->GetValue()) == Kv::LOCKED_SEQNUM ? TrackedState::Locked : TrackedState::Evictable;
        }
        catch (const std::bad_cast&)
        {
        }
        pages.emplace_back(Kv::TrackedPageId(ConstTuple(it->GetKey())), state);
    }
    if (!std::is_sorted(pages.begin(), pages.end()))
        std::sort(pages.begin(), pages.end());
    return pages;
}

void LRUEviction::Close()
{
    Kv::SaveState(m_store.get(), {m_lastUsedSequence.value, m_lockedCount.value, m_evictableCount.value});
    LogCounters("Closing");
}

void LRUEviction::LogCounters(const char* what)
{
    LOG_INFO(*this, what, " CacheEvictionStrategy with lastUsedSequence=", m_lastUsedSequence.value,
             ", lockedCount=", m_lockedCount.value, ", evictableCount=", m_evictableCount.value);
}

} // namespace BlockStore
