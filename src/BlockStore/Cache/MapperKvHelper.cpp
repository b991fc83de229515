#include "BlockStore/Cache/MapperKvHelper.h"

#include "BlockStore/Cache/CacheKv.h"
#include "Common/Buffers/MutableBuffer.h"
#include "KeyStore/Common/KeyStore.h"

namespace BlockStore
{

namespace
{
constexpr const char* MM = "MM";
constexpr const char* LIVE = "A";
constexpr const char* SNAPSHOT = "SN";
constexpr const char* PHYSICAL = "H";
constexpr const char* DIRTY_PAGE = "D";
constexpr const char* DIRTY_OBJECT = "O";
constexpr const char* DIRTY_TIME = "T";

const TupleElement MIN(TupleElementMin);
const TupleElement MAX(TupleElementMax);

Tuple StateKey(uint8_t index)
{
    return Tuple::Make(MM, index);
}

TupleElement Pinned(bool pinned)
{
    return TupleElement(uint8_t(pinned ? 1 : 0));
}

bool ReadPinned(const TupleElement& element)
{
    return element.GetType() != TupleElementType::Invalid && element.ScalarAsUint64() == 1;
}
} // namespace

bool MapperKvHelper::InitializeKeySpace(KeyStore* store)
{
    const Tuple marker = StateKey(0);
    if (CacheKv::Exists(store, marker))
        return false;
    store->Put(marker.ToMemRange(), MemRange());
    return true;
}

MapperKvHelper::State MapperKvHelper::LoadState(KeyStore* store, const CacheVersion& version)
{
    State state;
    state.dirtyBytes = static_cast<int64_t>(CacheKv::GetRaw(store, StateKey(1)));
    state.cachedBytes = static_cast<int64_t>(CacheKv::GetRaw(store, StateKey(2)));
    state.pinnedPages = LoadPinnedPageCount(store, version);
    return state;
}

uint64_t MapperKvHelper::LoadPinnedPageCount(KeyStore* store, const CacheVersion& version)
{
    // Pinned pages came with format 4; an older bookkeeping has none, whatever it holds.
    return version >= 4 ? CacheKv::GetRaw(store, StateKey(3)) : 0;
}

void MapperKvHelper::SaveState(KeyStore* store, const State& state)
{
    CacheKv::PutRaw(store, StateKey(1), static_cast<uint64_t>(state.dirtyBytes));
    CacheKv::PutRaw(store, StateKey(2), static_cast<uint64_t>(state.cachedBytes));
    CacheKv::PutRaw(store, StateKey(3), state.pinnedPages);
}

void MapperKvHelper::DeleteState(KeyStore* store)
{
    for (uint8_t index = 1; index <= 3; ++index)
        CacheKv::Delete(store, StateKey(index));
}

void MapperKvHelper::SaveMappedPage(KeyStore* store, const PageDescriptor& page)
{
    CacheKv::Put(store, PageLayout::MakeKey(page.objectId, page.blockId), PageLayout::MakeValue(page));
    CacheKv::Put(store, PhysicalLayout::MakeKey(page.pageId), PhysicalLayout::MakeValue(page));
}

void MapperKvHelper::DeleteMappedPage(KeyStore* store, const PageDescriptor& page)
{
    CacheKv::Delete(store, PageLayout::MakeKey(page.objectId, page.blockId));
    CacheKv::Delete(store, PhysicalLayout::MakeKey(page.pageId));
}

// Page layout

Tuple MapperKvHelper::PageLayout::MakeKey(const ExtendedObjectId& id, uint32_t blockId)
{
    if (id.IsLive())
        return Tuple::Make(LIVE, id.fileId.ToTupleElement(), blockId);
    const Tuple inner = Tuple::Make(LIVE, id.fileId.ToTupleElement(), blockId);
    return Tuple::Make(SNAPSHOT, id.snapshotId, TupleElement(static_cast<const ConstTuple&>(inner)));
}

Tuple MapperKvHelper::PageLayout::MakeValue(const PageDescriptor& page)
{
    return Tuple::Make(page.pageId, page.storedBytes, TupleElement(page.version), Pinned(page.pinned));
}

KeyRange MapperKvHelper::PageLayout::Range(const ExtendedObjectId& id, Interval<uint32_t> blocks)
{
    const Tuple begin = MakeKey(id, blocks.begin);
    if (blocks.IsEmpty())
    {
        // The minimum in the block's place sorts below every block of the file: nothing lies between.
        const Tuple below = Tuple::Make(LIVE, id.fileId.ToTupleElement(), MIN);
        if (id.IsLive())
            return KeyRange(begin, below);
        return KeyRange(begin,
                        Tuple::Make(SNAPSHOT, id.snapshotId, TupleElement(static_cast<const ConstTuple&>(below))));
    }
    return KeyRange(begin, MakeKey(id, blocks.end - 1));
}

KeyRange MapperKvHelper::PageLayout::LiveRangeFrom(const FileId& file, uint32_t blockId)
{
    return KeyRange(Tuple::Make(LIVE, file.ToTupleElement(), blockId), Tuple::Make(LIVE, MAX, MAX));
}

KeyRange MapperKvHelper::PageLayout::LiveRange()
{
    return KeyRange(Tuple::Make(LIVE, MIN), Tuple::Make(LIVE, MAX));
}

KeyRange MapperKvHelper::PageLayout::SnapshotRange()
{
    return KeyRange(Tuple::Make(SNAPSHOT, MIN), Tuple::Make(SNAPSHOT, MAX));
}

uint32_t MapperKvHelper::PageLayout::BlockId(const ConstTuple& key)
{
    const TupleElement second = key.Get(2);
    if (second.GetType() == TupleElementType::Tuple)
        return static_cast<uint32_t>(second.AsTuple().Get(2).ScalarAsUint64());
    return static_cast<uint32_t>(second.ScalarAsUint64());
}

ExtendedObjectId MapperKvHelper::PageLayout::ObjectId(const ConstTuple& key)
{
    const TupleElement second = key.Get(2);
    if (second.GetType() == TupleElementType::Tuple)
        return ExtendedObjectId(FileId::FromTupleElement(second.AsTuple().Get(1)),
                                static_cast<uint32_t>(key.Get(1).ScalarAsUint64()));
    return ExtendedObjectId(FileId::FromTupleElement(key.Get(1)));
}

void MapperKvHelper::PageLayout::ParseValue(const ConstTuple& value, PageDescriptor* page)
{
    page->pageId = value.Get(0).ScalarAsUint64();
    page->storedBytes = static_cast<uint32_t>(value.Get(1).ScalarAsUint64());
    page->version = value.Get(2).AsVersion();
    page->pinned = value.ElementCount() > 3 && ReadPinned(value.Get(3));
}

PageDescriptor MapperKvHelper::PageLayout::ParseKeyValue(const ConstTuple& key, const ConstTuple& value)
{
    PageDescriptor page;
    page.objectId = ObjectId(key);
    page.blockId = BlockId(key);
    ParseValue(value, &page);
    return page;
}

// Physical layout

Tuple MapperKvHelper::PhysicalLayout::MakeKey(uint64_t pageId)
{
    return Tuple::Make(PHYSICAL, pageId);
}

Tuple MapperKvHelper::PhysicalLayout::MakeValue(const PageDescriptor& page)
{
    return Tuple::Make(page.objectId.fileId.ToTupleElement(), page.blockId, page.storedBytes,
                       TupleElement(MemRange(page.checksum.data(), page.checksum.size())), TupleElement(page.version),
                       page.objectId.snapshotId, Pinned(page.pinned));
}

KeyRange MapperKvHelper::PhysicalLayout::Range()
{
    return KeyRange(Tuple::Make(PHYSICAL, MIN), Tuple::Make(PHYSICAL, MAX));
}

KeyRange MapperKvHelper::PhysicalLayout::RangeFrom(uint64_t pageId)
{
    return KeyRange(MakeKey(pageId), Tuple::Make(PHYSICAL, MAX));
}

PageDescriptor MapperKvHelper::PhysicalLayout::ParseKeyValue(const ConstTuple& key, const ConstTuple& value)
{
    PageDescriptor page;
    page.pageId = key.Get(1).ScalarAsUint64();
    page.objectId.fileId = FileId::FromTupleElement(value.Get(0));
    page.blockId = static_cast<uint32_t>(value.Get(1).ScalarAsUint64());
    page.storedBytes = static_cast<uint32_t>(value.Get(2).ScalarAsUint64());
    page.checksum = value.Get(3).TextAsString();
    page.version = value.Get(4).AsVersion();
    const size_t count = value.ElementCount();
    if (count > 5)
    {
        // Older values have no snapshot; one stored as 0 also means the live file.
        const auto snapshot = static_cast<uint32_t>(value.Get(5).ScalarAsUint64());
        page.objectId.snapshotId = snapshot == 0 ? LIVE_SNAPSHOT_ID : snapshot;
    }
    page.pinned = count > 6 && ReadPinned(value.Get(6));
    return page;
}

// Dirty indexes

Tuple MapperKvHelper::Dirty::MakePageKey(uint64_t pageId)
{
    return Tuple::Make(DIRTY_PAGE, pageId);
}

Tuple MapperKvHelper::Dirty::MakeObjectKey(const FileId& file, uint64_t modTime, uint64_t pageId)
{
    return Tuple::Make(DIRTY_OBJECT, file.ToTupleElement(), modTime, pageId);
}

Tuple MapperKvHelper::Dirty::MakeTimeKey(uint64_t modTime, uint64_t pageId)
{
    return Tuple::Make(DIRTY_TIME, modTime, pageId);
}

void MapperKvHelper::Dirty::SavePage(KeyStore* store, const PageDescriptor& page)
{
    CacheKv::Put(store, MakePageKey(page.pageId), Tuple::Make(page.modTime, TupleElement(MemRange())));
    store->Put(MakeObjectKey(page.objectId.fileId, page.modTime, page.pageId).ToMemRange(), MemRange());
    store->Put(MakeTimeKey(page.modTime, page.pageId).ToMemRange(), MemRange());
}

void MapperKvHelper::Dirty::DeletePage(KeyStore* store, const PageDescriptor& page)
{
    CacheKv::Delete(store, MakePageKey(page.pageId));
    CacheKv::Delete(store, MakeObjectKey(page.objectId.fileId, page.modTime, page.pageId));
    CacheKv::Delete(store, MakeTimeKey(page.modTime, page.pageId));
}

bool MapperKvHelper::Dirty::IsDirty(KeyStore* store, uint64_t pageId)
{
    return CacheKv::Exists(store, MakePageKey(pageId));
}

uint64_t MapperKvHelper::Dirty::GetModTime(KeyStore* store, uint64_t pageId)
{
    const Tuple key = MakePageKey(pageId);
    if (!CacheKv::Exists(store, key))
        return 0;
    return GetTuple(store, key).Get(0).ScalarAsUint64();
}

KeyRange MapperKvHelper::Dirty::RangeByPage()
{
    return KeyRange(Tuple::Make(DIRTY_PAGE, MIN), Tuple::Make(DIRTY_PAGE, MAX));
}

KeyRange MapperKvHelper::Dirty::RangeByPage(uint64_t from, uint64_t to)
{
    if (to == 0)
        return KeyRange(MakePageKey(from), Tuple::Make(DIRTY_PAGE, MIN));
    return KeyRange(MakePageKey(from), MakePageKey(to - 1));
}

KeyRange MapperKvHelper::Dirty::RangeByObject()
{
    return KeyRange(Tuple::Make(DIRTY_OBJECT, MIN, MIN, MIN), Tuple::Make(DIRTY_OBJECT, MAX, MAX, MAX));
}

KeyRange MapperKvHelper::Dirty::RangeByObject(const FileId& file)
{
    return KeyRange(Tuple::Make(DIRTY_OBJECT, file.ToTupleElement(), MIN, MIN),
                    Tuple::Make(DIRTY_OBJECT, file.ToTupleElement(), MAX, MAX));
}

KeyRange MapperKvHelper::Dirty::RangeByObject(const FileId& file, uint64_t fromTime, uint64_t fromPage, uint64_t toTime)
{
    const Tuple begin = MakeObjectKey(file, fromTime, fromPage);
    if (toTime == 0)
        return KeyRange(begin, Tuple::Make(DIRTY_OBJECT, file.ToTupleElement(), MIN, MAX));
    return KeyRange(begin, Tuple::Make(DIRTY_OBJECT, file.ToTupleElement(), toTime - 1, MAX));
}

KeyRange MapperKvHelper::Dirty::RangeByTime()
{
    return KeyRange(Tuple::Make(DIRTY_TIME, MIN, MIN), Tuple::Make(DIRTY_TIME, MAX, MAX));
}

KeyRange MapperKvHelper::Dirty::RangeByTime(uint64_t fromTime, uint64_t fromPage, uint64_t toTime)
{
    const Tuple begin = MakeTimeKey(fromTime, fromPage);
    if (toTime == 0)
        return KeyRange(begin, Tuple::Make(DIRTY_TIME, MIN, MAX));
    return KeyRange(begin, Tuple::Make(DIRTY_TIME, toTime - 1, MAX));
}

uint64_t MapperKvHelper::Dirty::PageId(const ConstTuple& key)
{
    return key.Get(1).ScalarAsUint64();
}

void MapperKvHelper::Dirty::ParseByPageKV(const ConstTuple& key, const ConstTuple& value, uint64_t* pageId,
                                          uint64_t* modTime)
{
    if (pageId)
        *pageId = PageId(key);
    if (modTime)
        *modTime = value.Get(0).ScalarAsUint64();
}

void MapperKvHelper::Dirty::ParseByObjectKey(const ConstTuple& key, FileId* file, uint64_t* modTime, uint64_t* pageId)
{
    if (file)
        *file = FileId::FromTupleElement(key.Get(1));
    if (modTime)
        *modTime = key.Get(2).ScalarAsUint64();
    if (pageId)
        *pageId = key.Get(3).ScalarAsUint64();
}

void MapperKvHelper::Dirty::ParseByTimeKey(const ConstTuple& key, uint64_t* modTime, uint64_t* pageId)
{
    if (modTime)
        *modTime = key.Get(1).ScalarAsUint64();
    if (pageId)
        *pageId = key.Get(2).ScalarAsUint64();
}

} // namespace BlockStore
