#include "BlockStore/Cache/CacheMapper.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "Actors/ExecuteGuarded.h"
#include "BlockStore/Cache/CacheKv.h"
#include "BlockStore/Cache/CacheObserver.h"
#include "BlockStore/Cache/CacheTrace.h"
#include "BlockStore/Cache/InvalidationKvHelper.h"
#include "BlockStore/Cache/MapperKvHelper.h"
#include "Common/Buffers/MutableBuffer.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Logger/Logging.h"
#include "Common/Profile/ProfileScope.h"
#include "Common/Utils/Singleton.h"
#include "KeyStore/Common/KeyStore.h"
#include "KeyStore/MemKeyStore/TransactionKeyStore.h"

namespace BlockStore
{

using Kv = MapperKvHelper;
using Layout = MapperKvHelper::PageLayout;
using Physical = MapperKvHelper::PhysicalLayout;
using Dirty = MapperKvHelper::Dirty;

namespace
{
constexpr uint32_t ALL_BLOCKS_END = 0xFFFFFFFF;

int64_t KnownSize(const PageDescriptor& page)
{
    return page.storedBytes == PageDescriptor::UNSET_BYTES ? 0 : page.storedBytes;
}
} // namespace

void CheckEqualPages(const PageDescriptor& a, const PageDescriptor& b)
{
    if (a.objectId != b.objectId || a.blockId != b.blockId || a.pageId != b.pageId || a.storedBytes != b.storedBytes)
        VELOR_THROW(InvalidStateException("Mapper found inconsistency between physical and page layouts. "), b, a);
}

CacheMapper::CacheMapper(CacheMapperParams params)
    : Logger("DataCache.PageMapper"), m_keyStore(std::move(params.keyStore)),
      m_transactionContext(std::move(params.transactionContext)), m_observer(params.observer)
{
    if (!m_observer)
        VELOR_THROW(InvalidArgumentException("The page mapper needs a cache observer."));
    m_transactionContext->AddListener(&m_dirtyBytes);
    m_transactionContext->AddListener(&m_cachedBytes);
    m_transactionContext->AddListener(&m_pinnedPages);
    m_tracer = GetEventTracer("cache.mapper");
}

CacheMapper::~CacheMapper()
{
    m_transactionContext->RemoveListener(&m_pinnedPages);
    m_transactionContext->RemoveListener(&m_cachedBytes);
    m_transactionContext->RemoveListener(&m_dirtyBytes);
}

uint64_t CacheMapper::NextModTime() const
{
    if (!m_modTime)
        VELOR_THROW(InvalidStateException("CacheMapper is not opened."));
    return m_modTime->NextModTime();
}

uint64_t CacheMapper::LastInvalidationTime() const
{
    auto it = m_keyStore->GetReverseIterator(InvalidationKvHelper::ByTime::MakeWholeRange(), nullptr);
    return it->IsValid() ? InvalidationKvHelper::ByTime::ParseKey(ConstTuple(it->GetKey())) : 0;
}

void CacheMapper::Open(bool reset, uint32_t version)
{
    if (m_opened)
        VELOR_THROW(InvalidStateException("CacheMapper is already opened."));
    if (Kv::InitializeKeySpace(m_keyStore.get()))
        reset = true;
    if (!reset)
    {
        const Kv::State state = Kv::LoadState(m_keyStore.get(), version);
        m_dirtyBytes.value = state.dirtyBytes;
        m_cachedBytes.value = state.cachedBytes;
        m_pinnedPages.value = state.pinnedPages;
        uint64_t last = 0;
        auto it = m_keyStore->GetReverseIterator(Dirty::RangeByTime(), nullptr);
        if (it->IsValid())
            Dirty::ParseByTimeKey(ConstTuple(it->GetKey()), &last, nullptr);
        // Pending invalidations carry times of the same source: the next time must pass them too.
        last = std::max(last, LastInvalidationTime());
        m_modTime = std::make_unique<ModTimeProvider>(last, &ModTimeProvider::MonotonicNanos);
        Kv::DeleteState(m_keyStore.get());
    }
    else
    {
        m_dirtyBytes.value = 0;
        m_cachedBytes.value = 0;
        m_pinnedPages.value = 0;
        m_modTime = std::make_unique<ModTimeProvider>(0, &ModTimeProvider::MonotonicNanos);
        for (const KeyRange& range : {Layout::LiveRange(), Layout::SnapshotRange(), Physical::Range(),
                                      Dirty::RangeByPage(), Dirty::RangeByObject(), Dirty::RangeByTime()})
        {
            std::vector<Tuple> keys;
            for (auto it = m_keyStore->GetIterator(range, nullptr); it->IsValid(); it->MoveNext())
                keys.emplace_back(ConstTuple(it->GetKey()));
            for (const Tuple& key : keys)
                CacheKv::Delete(m_keyStore.get(), key);
        }
    }
    LOG_INFO(*this, "CacheMapper opened with reset=", reset ? 1 : 0, ", dirtyBytes=", m_dirtyBytes.value,
             ", cachedBytes=", m_cachedBytes.value, ", pinnedPages=", m_pinnedPages.value,
             ", lastModTime=", m_modTime->NextModTime());
    m_opened = true;
}

void CacheMapper::Close()
{
    VELOR_PROFILE_FUNCTION();
    TraceEvent(m_tracer, "CacheMapper::Close");
    m_recoveryIndex.reset();
    if (!m_opened)
        return;
    Kv::SaveState(m_keyStore.get(), {m_dirtyBytes.value, m_cachedBytes.value, m_pinnedPages.value});
    LOG_INFO(*this, "CacheMapper closed with dirtyBytes=", m_dirtyBytes.value, ", cachedBytes=", m_cachedBytes.value,
             ", pinnedPages=", m_pinnedPages.value, ", lastModTime=", m_modTime->NextModTime());
    m_opened = false;
}

PageDescriptor CacheMapper::LookupPage(uint64_t pageId) const
{
    VELOR_PROFILE_FUNCTION();
    TraceEvent(m_tracer, "CacheMapper::LookupPage");
    const Tuple key = Physical::MakeKey(pageId);
    MutableBuffer value;
    MemRange got;
    try
    {
        got = m_keyStore->Get(key.ToMemRange(), &value, nullptr);
    }
    catch (const std::out_of_range&)
    {
        return PageDescriptor();
    }
    return Physical::ParseKeyValue(key, ConstTuple(got));
}

PageDescriptors CacheMapper::GetPages(const ExtendedObjectId& id, const BlockInterval& blocks) const
{
    VELOR_PROFILE_FUNCTION();
    TraceEvent(m_tracer, "CacheMapper::GetPages");
    PageDescriptors pages;
    for (auto it = m_keyStore->GetIterator(Layout::Range(id, blocks), nullptr); it->IsValid(); it->MoveNext())
    {
        PageDescriptor page;
        page.objectId = id;
        page.blockId = Layout::BlockId(ConstTuple(it->GetKey()));
        Layout::ParseValue(ConstTuple(it->GetValue()), &page);
        pages.push_back(std::move(page));
    }
    return pages;
}

void CacheMapper::SavePageDescriptor(const PageDescriptor& page)
{
    if (TraceActive(m_tracer))
        m_tracer->Trace(std::string("CacheMapper::SavePageDescriptor"), PageTuple(page));
    Kv::SaveMappedPage(m_keyStore.get(), page);
}

void CacheMapper::MapPages(const ExtendedObjectId&, const PageDescriptors& pages)
{
    VELOR_PROFILE_FUNCTION();
    if (TraceActive(m_tracer) && !pages.empty())
        m_tracer->Trace(std::string("CacheMapper::MapPages"), PageTuple(pages.front()), PageTuple(pages.back()));
    for (const PageDescriptor& page : pages)
        SavePageDescriptor(page);
}

void CacheMapper::UpdateStoredSize(const ExtendedObjectId&, const PageDescriptors& pages)
{
    if (TraceActive(m_tracer) && !pages.empty())
        m_tracer->Trace(std::string("CacheMapper::UpdateStoredSize"), PageTuple(pages.front()),
                        PageTuple(pages.back()));
    for (PageDescriptor page : pages)
    {
        const PageDescriptor stored = LookupPage(page.pageId);
        const bool dirty = IsDirty(page.pageId);
        if (stored.storedBytes != PageDescriptor::UNSET_BYTES)
        {
            m_cachedBytes.value -= stored.storedBytes;
            if (dirty)
                m_dirtyBytes.value -= stored.storedBytes;
        }
        m_cachedBytes.value += KnownSize(page);
        if (dirty)
            m_dirtyBytes.value += KnownSize(page);
        page.pinned = stored.pinned;
        SavePageDescriptor(page);
    }
}

uint64_t CacheMapper::PinPages(const PageDescriptors& pages)
{
    if (TraceActive(m_tracer) && !pages.empty())
        m_tracer->Trace(std::string("CacheMapper::PinPages"), PageTuple(pages.front()), PageTuple(pages.back()));
    uint64_t count = 0;
    for (PageDescriptor page : pages)
    {
        if (page.pinned)
            continue;
        page.pinned = true;
        SavePageDescriptor(page);
        ++m_pinnedPages.value;
        ++count;
    }
    if (count != 0)
        LOG_TRACE(*this, "Newly pinned ", count, " pages of requested ", pages.size(), " pages.");
    return count;
}

uint64_t CacheMapper::UnpinPages(UnpinProgressMarker* marker, const PinnedPageObserver& observer,
                                 UnpinStrategy strategy, uint64_t limit)
{
    KeyRange range = Layout::LiveRange();
    if (marker && !marker->fileId.IsNil())
        range = strategy.allObjects
                    ? Layout::LiveRangeFrom(marker->fileId, marker->blockId)
                    : Layout::Range(ExtendedObjectId(marker->fileId), {marker->blockId, ALL_BLOCKS_END});
    uint64_t count = 0;
    std::vector<uint64_t> unpinned;
    for (auto it = m_keyStore->GetIterator(range, nullptr); it->IsValid(); it->MoveNext())
    {
        if (count == limit)
        {
            count = limit + 1;
            break;
        }
        ++count;
        const PageDescriptor page = Layout::ParseKeyValue(ConstTuple(it->GetKey()), ConstTuple(it->GetValue()));
        if (marker)
        {
            marker->fileId = page.objectId.fileId;
            marker->blockId = page.blockId;
        }
        if (page.pinned)
        {
            --m_pinnedPages.value;
            if (observer)
                observer(page, IsDirty(page.pageId));
            unpinned.push_back(page.pageId);
        }
    }
    for (uint64_t pageId : unpinned)
    {
        PageDescriptor page = LookupPage(pageId);
        page.pinned = false;
        SavePageDescriptor(page);
    }
    return count;
}

void CacheMapper::UnpinPages(const FileId& file, const PinnedPageObserver& observer)
{
    VELOR_PROFILE_FUNCTION();
    TraceEvent(m_tracer, "CacheMapper::UnpinPages", file.ToTupleElement());
    UnpinProgressMarker marker{file, 0};
    UnpinPages(&marker, observer, UnpinStrategy{false}, PageDescriptor::UNSET_PAGE);
}

uint64_t CacheMapper::UnpinAllPages(UnpinProgressMarker* marker, uint64_t limit, const PinnedPageObserver& observer)
{
    return UnpinPages(marker, observer, UnpinStrategy{true}, limit);
}

uint64_t CacheMapper::GetPinnedPages(const ExtendedObjectId& id)
{
    VELOR_PROFILE_FUNCTION();
    TraceEvent(m_tracer, "CacheMapper::GetPinnedPages");
    uint64_t count = 0;
    for (const PageDescriptor& page : GetPages(id, {0, ALL_BLOCKS_END}))
        count += page.pinned ? 1 : 0;
    return count;
}

// Dirty pages

bool CacheMapper::IsDirty(uint64_t pageId) const
{
    return Dirty::IsDirty(m_keyStore.get(), pageId);
}

uint64_t CacheMapper::GetPageModTime(uint64_t pageId) const
{
    return Dirty::GetModTime(m_keyStore.get(), pageId);
}

bool CacheMapper::HasDirtyPages(const FileId& file) const
{
    return m_keyStore->GetIterator(Dirty::RangeByObject(file), nullptr)->IsValid();
}

void CacheMapper::FileBecameClean(const FileId& file)
{
    if (!HasDirtyPages(file))
        m_observer->OnFileBecameClean(file);
}

void CacheMapper::DeleteDirtyPage(const PageDescriptor& page)
{
    Dirty::DeletePage(m_keyStore.get(), page);
    if (m_clearDirtyHandler)
        m_clearDirtyHandler({page.pageId});
    FileBecameClean(page.objectId.fileId);
}

uint64_t CacheMapper::MarkPagesDirty(const PageDescriptors& pages)
{
    VELOR_PROFILE_FUNCTION();
    if (TraceActive(m_tracer) && !pages.empty())
        m_tracer->Trace(std::string("CacheMapper::MarkPagesDirty"), PageTuple(pages.front()), PageTuple(pages.back()));
    uint64_t count = 0;
    for (const PageDescriptor& page : pages)
    {
        const bool hadDirty = HasDirtyPages(page.objectId.fileId);
        const uint64_t old = GetPageModTime(page.pageId);
        if (old != 0)
        {
            PageDescriptor previous = page;
            previous.modTime = old;
            Dirty::DeletePage(m_keyStore.get(), previous);
        }
        else
        {
            ++count;
            m_dirtyBytes.value += KnownSize(page);
        }
        Dirty::SavePage(m_keyStore.get(), page);
        if (!hadDirty)
            m_observer->OnFileBecameDirty(page.objectId.fileId);
    }
    return count;
}

void CacheMapper::MarkPagesClean(const PageDescriptors& pages)
{
    VELOR_PROFILE_FUNCTION();
    if (TraceActive(m_tracer) && !pages.empty())
        m_tracer->Trace(std::string("CacheMapper::MarkPagesClean"), PageTuple(pages.front()), PageTuple(pages.back()));
    for (const PageDescriptor& page : pages)
        ExecuteSafe(
            [&]
            {
                DeleteDirtyPage(page);
                m_dirtyBytes.value -= KnownSize(page);
            });
}

void CacheMapper::TraverseDirtyPages(const PageVisitor& visitor, uint64_t first, uint64_t end) const
{
    VELOR_PROFILE_FUNCTION();
    TraceEvent(m_tracer, "CacheMapper::TraverseDirtyPages");
    if (first >= end)
        return;
    for (auto it = m_keyStore->GetIterator(Dirty::RangeByPage(first, end), nullptr); it->IsValid(); it->MoveNext())
    {
        uint64_t pageId = 0, modTime = 0;
        Dirty::ParseByPageKV(ConstTuple(it->GetKey()), ConstTuple(it->GetValue()), &pageId, &modTime);
        PageDescriptor page = LookupPage(pageId);
        page.modTime = modTime;
        if (!visitor(std::move(page)))
            return;
    }
}

void CacheMapper::TraverseDirtyPagesByTime(const PageVisitor& visitor, uint64_t firstTime, uint64_t firstPage,
                                           uint64_t endTime) const
{
    VELOR_PROFILE_FUNCTION();
    TraceEvent(m_tracer, "CacheMapper::TraverseDirtyPagesByTime");
    for (auto it = m_keyStore->GetIterator(Dirty::RangeByTime(firstTime, firstPage, endTime), nullptr); it->IsValid();
         it->MoveNext())
    {
        uint64_t modTime = 0, pageId = 0;
        Dirty::ParseByTimeKey(ConstTuple(it->GetKey()), &modTime, &pageId);
        PageDescriptor page = LookupPage(pageId);
        page.modTime = modTime;
        if (!visitor(std::move(page)))
            return;
    }
}

void CacheMapper::TraverseDirtyPagesByObject(const PageVisitor& visitor, const FileId& file, uint64_t firstTime,
                                             uint64_t firstPage, uint64_t endTime) const
{
    for (auto it = m_keyStore->GetIterator(Dirty::RangeByObject(file, firstTime, firstPage, endTime), nullptr);
         it->IsValid(); it->MoveNext())
    {
        uint64_t modTime = 0, pageId = 0;
        Dirty::ParseByObjectKey(ConstTuple(it->GetKey()), nullptr, &modTime, &pageId);
        PageDescriptor page = LookupPage(pageId);
        page.modTime = modTime;
        if (!visitor(std::move(page)))
            return;
    }
}

PageDescriptor CacheMapper::GetLastDirtyPage(const FileId& file) const
{
    auto it = m_keyStore->GetReverseIterator(Dirty::RangeByObject(file), nullptr);
    if (!it->IsValid())
        return PageDescriptor();
    uint64_t modTime = 0, pageId = 0;
    Dirty::ParseByObjectKey(ConstTuple(it->GetKey()), nullptr, &modTime, &pageId);
    PageDescriptor page = LookupPage(pageId);
    page.modTime = modTime;
    return page;
}

uint64_t CacheMapper::GetLastDirtyPageId() const
{
    auto it = m_keyStore->GetReverseIterator(Dirty::RangeByPage(), nullptr);
    return it->IsValid() ? Dirty::PageId(ConstTuple(it->GetKey())) : PageDescriptor::UNSET_PAGE;
}

void CacheMapper::TraverseDirtyObjects(const PageObserver& visitor)
{
    FileId current;
    uint64_t lastPage = PageDescriptor::UNSET_PAGE;
    bool any = false;
    for (auto it = m_keyStore->GetIterator(Dirty::RangeByObject(), nullptr); it->IsValid(); it->MoveNext())
    {
        FileId file;
        uint64_t pageId = 0;
        Dirty::ParseByObjectKey(ConstTuple(it->GetKey()), &file, nullptr, &pageId);
        if (any && file != current)
            visitor(LookupPage(lastPage));
        current = file;
        lastPage = pageId;
        any = true;
    }
    if (any)
        visitor(LookupPage(lastPage));
}

bool CacheMapper::MovePage(const PageDescriptor& from, uint64_t to)
{
    VELOR_PROFILE_FUNCTION();
    PageDescriptor old = LookupPage(from.pageId);
    if (old.pageId == PageDescriptor::UNSET_PAGE || old.objectId != from.objectId || old.blockId != from.blockId)
    {
        PageDescriptor mapped;
        mapped.objectId = from.objectId;
        mapped.blockId = from.blockId;
        mapped.pageId = to;
        SavePageDescriptor(mapped);
        return false;
    }
    TraceEvent(m_tracer, "CacheMapper::MovePage", PageTuple(old), to);
    old.modTime = GetPageModTime(old.pageId);
    m_cachedBytes.value -= KnownSize(old);
    if (old.modTime != 0)
    {
        Dirty::DeletePage(m_keyStore.get(), old);
        m_dirtyBytes.value -= KnownSize(old);
        if (m_clearDirtyHandler)
            m_clearDirtyHandler({old.pageId});
    }
    CacheKv::Delete(m_keyStore.get(), Physical::MakeKey(old.pageId));
    PageDescriptor moved = old;
    moved.pageId = to;
    moved.storedBytes = PageDescriptor::UNSET_BYTES;
    moved.checksum.clear();
    moved.modTime = 0;
    SavePageDescriptor(moved);
    return true;
}

// Unmapping

void CacheMapper::UnmapPages(const ExtendedObjectId& id, const BlockInterval& blocks, const PageObserver& observer)
{
    VELOR_PROFILE_FUNCTION();
    TryUnmapPages(id, blocks,
                  [&](const PageDescriptor& page)
                  {
                      if (observer)
                          observer(page);
                      return true;
                  });
}

void CacheMapper::TryUnmapPages(const ExtendedObjectId& id, const BlockInterval& blocks, const TryUnmapHandler& handler)
{
    VELOR_PROFILE_FUNCTION();
    TraceEvent(m_tracer, "CacheMapper::TryUnmapPages", id.fileId.ToTupleElement(), blocks.begin, blocks.end);
    std::vector<Tuple> keys;
    std::vector<uint64_t> cleaned;
    bool droppedDirty = false;
    for (auto it = m_keyStore->GetIterator(Layout::Range(id, blocks), nullptr); it->IsValid(); it->MoveNext())
    {
        PageDescriptor page = Layout::ParseKeyValue(ConstTuple(it->GetKey()), ConstTuple(it->GetValue()));
        page.modTime = GetPageModTime(page.pageId);
        if (!handler(page))
            continue;
        m_cachedBytes.value -= KnownSize(page);
        keys.emplace_back(ConstTuple(it->GetKey()));
        keys.push_back(Physical::MakeKey(page.pageId));
        if (page.modTime != 0)
        {
            keys.push_back(Dirty::MakePageKey(page.pageId));
            keys.push_back(Dirty::MakeObjectKey(page.objectId.fileId, page.modTime, page.pageId));
            keys.push_back(Dirty::MakeTimeKey(page.modTime, page.pageId));
            cleaned.push_back(page.pageId);
            droppedDirty = true;
            m_dirtyBytes.value -= KnownSize(page);
        }
        if (page.pinned)
            --m_pinnedPages.value;
    }
    for (const Tuple& key : keys)
        CacheKv::Delete(m_keyStore.get(), key);
    if (m_clearDirtyHandler)
        m_clearDirtyHandler(cleaned);
    if (droppedDirty)
        FileBecameClean(id.fileId);
}

uint64_t CacheMapper::UnmapAllEvictable(const TryUnmapHandler& handler)
{
    VELOR_PROFILE_FUNCTION();
    TraceEvent(m_tracer, "CacheMapper::UnmapAllEvictable");
    auto dirty = m_keyStore->GetIterator(Dirty::RangeByPage(), nullptr);
    auto nextDirty = [&]
    { return dirty->IsValid() ? Dirty::PageId(ConstTuple(dirty->GetKey())) : PageDescriptor::UNSET_PAGE; };
    uint64_t next = nextDirty();
    std::vector<Tuple> keys;
    uint64_t count = 0;
    for (auto it = m_keyStore->GetIterator(Physical::Range(), nullptr); it->IsValid(); it->MoveNext())
    {
        const PageDescriptor page = Physical::ParseKeyValue(ConstTuple(it->GetKey()), ConstTuple(it->GetValue()));
        while (next < page.pageId)
        {
            dirty->MoveNext();
            next = nextDirty();
        }
        if (page.pageId == next)
        {
            dirty->MoveNext();
            next = nextDirty();
            continue;
        }
        if (page.pinned || !handler(page))
            continue;
        m_cachedBytes.value -= KnownSize(page);
        keys.emplace_back(ConstTuple(it->GetKey()));
        keys.push_back(Layout::MakeKey(page.objectId, page.blockId));
        ++count;
    }
    for (const Tuple& key : keys)
        CacheKv::Delete(m_keyStore.get(), key);
    return count;
}

CacheMapperBase::TryUnmapResult CacheMapper::TryUnmapSection(uint64_t length, const TryUnmapHandler& handler)
{
    VELOR_PROFILE_FUNCTION();
    TraceEvent(m_tracer, "CacheMapper::TryUnmapSection");
    TryUnmapResult result;
    if (length == 0)
        return result;
    const uint64_t lastDirty = GetLastDirtyPageId();
    std::vector<Tuple> keys;
    uint64_t top = PageDescriptor::UNSET_PAGE;
    uint64_t distance = 0;
    bool stopped = false;
    for (auto it = m_keyStore->GetReverseIterator(Physical::Range(), nullptr); it->IsValid(); it->MovePrev())
    {
        const PageDescriptor page = Physical::ParseKeyValue(ConstTuple(it->GetKey()), ConstTuple(it->GetValue()));
        if (top == PageDescriptor::UNSET_PAGE)
            top = page.pageId;
        distance = top - page.pageId;
        if (distance >= length)
        {
            stopped = true;
            break;
        }
        if (page.pageId == lastDirty || !handler(page))
        {
            result.blockingPageId = page.pageId;
            stopped = true;
            break;
        }
        if (page.pinned)
        {
            ++result.droppedPins;
            --m_pinnedPages.value;
        }
        m_cachedBytes.value -= KnownSize(page);
        keys.emplace_back(ConstTuple(it->GetKey()));
        keys.push_back(Layout::MakeKey(page.objectId, page.blockId));
    }
    for (const Tuple& key : keys)
        CacheKv::Delete(m_keyStore.get(), key);
    // Every page id from the top down to the lowest unmapped one holds no mapping now; when the walk ran
    // out of records, that reaches the top's own page id count at most.
    if (top == PageDescriptor::UNSET_PAGE)
        result.reclaimedPages = 0;
    else if (stopped)
        result.reclaimedPages = std::min(distance, length);
    else
        result.reclaimedPages = std::min(top + 1, length);
    return result;
}

// Recovery

void CacheMapper::OpenForRecovery(uint32_t version)
{
    try
    {
        Open(false, version);
        return;
    }
    catch (const InternalErrorException& e)
    {
        LOG_ERROR(Singleton<Logging>::Instance().GetRootLogger(), "InternalErrorException: ", e.what());
    }
    catch (const std::exception&)
    {
    }
    if (m_opened)
        VELOR_THROW(InvalidStateException("CacheMapper is already opened."));
    LOG_WARNING(*this, "Mapper ReOpen failed. Doing a thorough recovery.");
    auto index = std::make_unique<RecoveryIndex>();
    index->physical = ReadPhysicalIndex();
    ValidateLayouts(index->physical);
    RecoverDirtyPages(index->physical, &index->dirty);
    // Kept for the consistency walk that follows, as long as nothing changes the records meanwhile.
    index->changeCount = ChangeCount();
    m_recoveryIndex = std::move(index);
    LOG_INFO(*this, "Recovered stats: dirtyBytes=", m_dirtyBytes.value, " cachedBytes=", m_cachedBytes.value,
             " modTime=", m_modTime->NextModTime());
    m_opened = true;
}

const PageDescriptor* CacheMapper::PhysicalIndex::Find(uint64_t pageId) const
{
    auto it = std::lower_bound(pages.begin(), pages.end(), pageId,
                               [](const PageDescriptor& page, uint64_t id) { return page.pageId < id; });
    return it != pages.end() && it->pageId == pageId ? &*it : nullptr;
}

CacheMapper::PhysicalIndex CacheMapper::ReadPhysicalIndex() const
{
    PhysicalIndex index;
    for (auto it = m_keyStore->GetIterator(Physical::Range(), nullptr); it->IsValid(); it->MoveNext())
        index.pages.push_back(Physical::ParseKeyValue(ConstTuple(it->GetKey()), ConstTuple(it->GetValue())));
    auto byPage = [](const PageDescriptor& a, const PageDescriptor& b) { return a.pageId < b.pageId; };
    if (!std::is_sorted(index.pages.begin(), index.pages.end(), byPage))
        std::sort(index.pages.begin(), index.pages.end(), byPage);
    return index;
}

uint64_t CacheMapper::DirtyIndex::TimeOf(uint64_t pageId) const
{
    auto it = std::lower_bound(byPage.begin(), byPage.end(), std::make_pair(pageId, uint64_t(0)));
    return it != byPage.end() && it->first == pageId ? it->second : 0;
}

bool CacheMapper::DirtyIndex::HasTime(uint64_t modTime, uint64_t pageId) const
{
    return std::binary_search(byTime.begin(), byTime.end(), std::make_pair(pageId, modTime));
}

bool CacheMapper::DirtyIndex::HasObject(const FileId& file, uint64_t modTime, uint64_t pageId) const
{
    const ObjectEntry wanted{pageId, modTime, file};
    return std::binary_search(byObject.begin(), byObject.end(), wanted);
}

CacheMapper::DirtyIndex CacheMapper::ReadDirtyIndex(bool withPages) const
{
    DirtyIndex index;
    if (withPages)
        for (auto it = m_keyStore->GetIterator(Dirty::RangeByPage(), nullptr); it->IsValid(); it->MoveNext())
        {
            uint64_t pageId = 0, modTime = 0;
            Dirty::ParseByPageKV(ConstTuple(it->GetKey()), ConstTuple(it->GetValue()), &pageId, &modTime);
            index.byPage.emplace_back(pageId, modTime);
        }
    for (auto it = m_keyStore->GetIterator(Dirty::RangeByTime(), nullptr); it->IsValid(); it->MoveNext())
    {
        uint64_t pageId = 0, modTime = 0;
        Dirty::ParseByTimeKey(ConstTuple(it->GetKey()), &modTime, &pageId);
        index.byTime.emplace_back(pageId, modTime);
    }
    for (auto it = m_keyStore->GetIterator(Dirty::RangeByObject(), nullptr); it->IsValid(); it->MoveNext())
    {
        DirtyIndex::ObjectEntry entry;
        Dirty::ParseByObjectKey(ConstTuple(it->GetKey()), &entry.file, &entry.modTime, &entry.pageId);
        index.byObject.push_back(std::move(entry));
    }
    if (!std::is_sorted(index.byPage.begin(), index.byPage.end()))
        std::sort(index.byPage.begin(), index.byPage.end());
    std::sort(index.byTime.begin(), index.byTime.end());
    std::sort(index.byObject.begin(), index.byObject.end());
    return index;
}

void CacheMapper::ValidateLayouts(const PhysicalIndex& physical)
{
    // Every layout record must name a page record that agrees with it. Two layout records can never
    // agree with the same page record (they would have the same key), so when their number is the
    // number of page records, every page record has its agreeing layout record too.
    m_cachedBytes.value = 0;
    size_t matched = 0;
    for (const KeyRange& range : {Layout::LiveRange(), Layout::SnapshotRange()})
        for (auto it = m_keyStore->GetIterator(range, nullptr); it->IsValid(); it->MoveNext())
        {
            const PageDescriptor page = Layout::ParseKeyValue(ConstTuple(it->GetKey()), ConstTuple(it->GetValue()));
            const PageDescriptor* stored = physical.Find(page.pageId);
            CheckEqualPages(page, stored ? *stored : PageDescriptor());
            m_cachedBytes.value += static_cast<int64_t>(page.storedBytes);
            ++matched;
        }
    if (matched != physical.pages.size())
    {
        // A page record without its layout record: the walk that looks each one up names it.
        ValidatePhysicalLayout();
        return;
    }
    int64_t sum = 0;
    uint64_t pinned = 0;
    for (const PageDescriptor& page : physical.pages)
    {
        sum += static_cast<int64_t>(page.storedBytes);
        pinned += page.pinned ? 1 : 0;
    }
    if (sum != m_cachedBytes.value)
        VELOR_THROW(InvalidStateException("Mismatch between physical and logical layouts bytes"), sum,
                    m_cachedBytes.value);
    m_pinnedPages.value = pinned;
}

void CacheMapper::ValidatePhysicalLayout()
{
    int64_t sum = 0;
    uint64_t pinned = 0;
    for (auto it = m_keyStore->GetIterator(Physical::Range(), nullptr); it->IsValid(); it->MoveNext())
    {
        const PageDescriptor physical = Physical::ParseKeyValue(ConstTuple(it->GetKey()), ConstTuple(it->GetValue()));
        const Tuple value = GetTuple(m_keyStore.get(), Layout::MakeKey(physical.objectId, physical.blockId));
        PageDescriptor merged = physical;
        Layout::ParseValue(value, &merged);
        CheckEqualPages(merged, physical);
        sum += static_cast<int64_t>(physical.storedBytes);
        pinned += physical.pinned ? 1 : 0;
    }
    if (sum != m_cachedBytes.value)
        VELOR_THROW(InvalidStateException("Mismatch between physical and logical layouts bytes"), sum,
                    m_cachedBytes.value);
    m_cachedBytes.value = sum;
    m_pinnedPages.value = pinned;
}

void CacheMapper::RecoverDirtyPages(const PhysicalIndex& physical, DirtyIndex* read)
{
    m_dirtyBytes.value = 0;
    uint64_t maxTime = 0;
    DirtyIndex& index = *read;
    index = ReadDirtyIndex(false);
    for (auto it = m_keyStore->GetIterator(Dirty::RangeByPage(), nullptr); it->IsValid(); it->MoveNext())
    {
        uint64_t pageId = 0, modTime = 0;
        Dirty::ParseByPageKV(ConstTuple(it->GetKey()), ConstTuple(it->GetValue()), &pageId, &modTime);
        index.byPage.emplace_back(pageId, modTime);
        const PageDescriptor* stored = physical.Find(pageId);
        const PageDescriptor page = stored ? *stored : PageDescriptor();
        const bool timeOk = index.HasTime(modTime, page.pageId);
        const bool objectOk = timeOk && index.HasObject(page.objectId.fileId, modTime, page.pageId);
        if (page.objectId.fileId.IsNil() || page.pageId == PageDescriptor::UNSET_PAGE ||
            page.blockId == PageDescriptor::UNSET_BLOCK || page.storedBytes == PageDescriptor::UNSET_BYTES || !objectOk)
            VELOR_THROW(InvalidStateException("Mapper hit bad dirty page metadata"), page);
        m_dirtyBytes.value += page.storedBytes;
        maxTime = std::max(maxTime, modTime);
    }
    if (!std::is_sorted(index.byPage.begin(), index.byPage.end()))
        std::sort(index.byPage.begin(), index.byPage.end());
    // Pending invalidations carry times of the same source; with neither, the wall clock is the floor.
    maxTime = std::max(maxTime, LastInvalidationTime());
    if (maxTime == 0)
        maxTime = ModTimeProvider::SystemNanos();
    m_modTime = std::make_unique<ModTimeProvider>(maxTime, &ModTimeProvider::MonotonicNanos);
}

uint64_t CacheMapper::ChangeCount() const
{
    const auto* store = dynamic_cast<const TransactionKeyStore*>(m_keyStore.get());
    return store ? store->GetChangeCount() : 0;
}

bool CacheMapper::CanTellChanges() const
{
    return dynamic_cast<const TransactionKeyStore*>(m_keyStore.get()) != nullptr;
}

std::unique_ptr<CacheMapper::RecoveryIndex> CacheMapper::ReadRecoveryIndex(uint64_t fromPage) const
{
    auto index = std::make_unique<RecoveryIndex>();
    for (auto it = m_keyStore->GetIterator(Physical::RangeFrom(fromPage), nullptr); it->IsValid(); it->MoveNext())
        index->physical.pages.push_back(Physical::ParseKeyValue(ConstTuple(it->GetKey()), ConstTuple(it->GetValue())));
    auto byPage = [](const PageDescriptor& a, const PageDescriptor& b) { return a.pageId < b.pageId; };
    if (!std::is_sorted(index->physical.pages.begin(), index->physical.pages.end(), byPage))
        std::sort(index->physical.pages.begin(), index->physical.pages.end(), byPage);
    index->dirty = ReadDirtyIndex(true);
    index->changeCount = ChangeCount();
    return index;
}

void CacheMapper::EnsureConsistency(const PageCheck& check, const PageObserver& onInconsistent)
{
    // The page and dirty records are read in key order and looked up in memory: those the recovery read
    // when nothing changed them since, else read afresh. The observer may change any record: after it ran
    // they are read again, and after a few such rounds every page is looked up in the store instead.
    constexpr int MAX_INDEX_READS = 16;
    std::unique_ptr<RecoveryIndex> index = std::move(m_recoveryIndex);
    if (!index || !CanTellChanges() || index->changeCount != ChangeCount())
        index = ReadRecoveryIndex(0);
    int indexReads = 1;
    uint64_t from = 0;
    bool restart = true;
    while (restart)
    {
        restart = false;
        std::unique_ptr<KeyStoreIterator> it;
        std::vector<PageDescriptor>* pages = index ? &index->physical.pages : nullptr;
        size_t at = 0;
        if (pages)
            at = size_t(std::lower_bound(pages->begin(), pages->end(), from,
                                         [](const PageDescriptor& p, uint64_t id) { return p.pageId < id; }) -
                        pages->begin());
        else
            it = m_keyStore->GetIterator(Physical::RangeFrom(from), nullptr);
        while (pages ? at < pages->size() : it->IsValid())
        {
            PageDescriptor page;
            if (pages)
                page = std::move((*pages)[at++]); // never read again: a restart reads the records anew
            else
            {
                page = Physical::ParseKeyValue(ConstTuple(it->GetKey()), ConstTuple(it->GetValue()));
                it->MoveNext();
            }
            const uint64_t modTime = index ? index->dirty.TimeOf(page.pageId) : GetPageModTime(page.pageId);
            bool consistent = true;
            if (modTime != 0)
            {
                page.modTime = modTime;
                consistent = index ? index->dirty.HasTime(modTime, page.pageId) &&
                                         index->dirty.HasObject(page.objectId.fileId, modTime, page.pageId)
                                   : CacheKv::Exists(m_keyStore.get(), Dirty::MakeTimeKey(modTime, page.pageId)) &&
                                         CacheKv::Exists(m_keyStore.get(), Dirty::MakeObjectKey(page.objectId.fileId,
                                                                                                modTime, page.pageId));
            }
            if (consistent && check(page, modTime != 0))
            {
                // A check that changed the records makes the rest be read again.
                if (index && CanTellChanges() && index->changeCount != ChangeCount() &&
                    page.pageId != PageDescriptor::UNSET_PAGE)
                {
                    from = page.pageId + 1;
                    index = indexReads++ < MAX_INDEX_READS ? ReadRecoveryIndex(from) : nullptr;
                    restart = true;
                    break;
                }
                continue;
            }
            onInconsistent(page);
            from = page.pageId;
            if (index && indexReads < MAX_INDEX_READS)
            {
                index = ReadRecoveryIndex(from);
                ++indexReads;
            }
            else
                index.reset();
            restart = true;
            break;
        }
    }
}

void CacheMapper::RemoveInconsistentPage(const PageDescriptor& page)
{
    if (TraceActive(m_tracer))
        m_tracer->Trace(std::string("CacheMapper::RemoveInconsistentPage"), PageTuple(page));
    if (IsDirty(page.pageId))
    {
        DeleteDirtyPage(page);
        m_dirtyBytes.value -= KnownSize(page);
    }
    m_cachedBytes.value -= static_cast<int64_t>(page.storedBytes);
    if (page.pinned)
        --m_pinnedPages.value;
    Kv::DeleteMappedPage(m_keyStore.get(), page);
}

} // namespace BlockStore
