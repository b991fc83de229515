#pragma once
// The bookkeeping records of the page mapper: the key space marker and its totals, the page layouts (which
// page holds a block), the physical layout (what a page holds) and the dirty indexes.
//
//   key                                        value
//   ("MM", u8 0)                               empty                       the bookkeeping exists
//   ("MM", u8 1) / ("MM", u8 2) / ("MM", u8 3) raw i64 / i64 / u64         dirty bytes, cached bytes, pinned
//                                                                          pages (only while closed)
//   ("A", file, u32 block)                     (u64 page, u32 stored bytes, Version, u8 pinned)
//   ("SN", u32 snapshot, ("A", file, u32 block))   the same
//   ("H", u64 page)                            (file, u32 block, u32 stored bytes, bytes checksum,
//                                               Version, u32 snapshot, u8 pinned)
//   ("D", u64 page)                            (u64 modification time, empty bytes)
//   ("O", file, u64 time, u64 page)            empty
//   ("T", u64 time, u64 page)                  empty
//
// Prefixes are text constants whose terminating NUL is counted; a file id is a Version element. Ranges
// include their end key. A range over an empty interval holds nothing: its end key sorts below its begin.
// Stateless; the key store passed in is the engine's transactional one.

#include <cstdint>

#include "BlockStore/Cache/CacheDefinitions.h"
#include "BlockStore/Cache/PageDescriptor.h"
#include "Common/BasicTypes/Interval.h"
#include "Common/Tuple/Tuple.h"
#include "KeyStore/Common/KeyRange.h"

class KeyStore;

namespace BlockStore
{

class MapperKvHelper
{
public:
    struct State
    {
        int64_t dirtyBytes = 0;
        int64_t cachedBytes = 0;
        uint64_t pinnedPages = 0;
        bool operator==(const State&) const = default;
    };

    // Puts ("MM", 0) when it is missing and answers true (a new bookkeeping).
    static bool InitializeKeySpace(KeyStore* store);
    static State LoadState(KeyStore* store, const CacheVersion& version);
    static uint64_t LoadPinnedPageCount(KeyStore* store, const CacheVersion& version);
    static void SaveState(KeyStore* store, const State& state);
    static void DeleteState(KeyStore* store);

    static void SaveMappedPage(KeyStore* store, const PageDescriptor& page);
    static void DeleteMappedPage(KeyStore* store, const PageDescriptor& page);

    struct PageLayout
    {
        static Tuple MakeKey(const ExtendedObjectId& id, uint32_t blockId);
        static Tuple MakeValue(const PageDescriptor& page);
        // The blocks of the half-open interval.
        static KeyRange Range(const ExtendedObjectId& id, Interval<uint32_t> blocks);
        // This file's live pages from `blockId` on, then every later live page.
        static KeyRange LiveRangeFrom(const FileId& file, uint32_t blockId);
        static KeyRange LiveRange();
        static KeyRange SnapshotRange();
        static uint32_t BlockId(const ConstTuple& key);
        static ExtendedObjectId ObjectId(const ConstTuple& key);
        static void ParseValue(const ConstTuple& value, PageDescriptor* page);
        static PageDescriptor ParseKeyValue(const ConstTuple& key, const ConstTuple& value);
    };

    struct PhysicalLayout
    {
        static Tuple MakeKey(uint64_t pageId);
        static Tuple MakeValue(const PageDescriptor& page);
        static KeyRange Range();
        static KeyRange RangeFrom(uint64_t pageId);
        static PageDescriptor ParseKeyValue(const ConstTuple& key, const ConstTuple& value);
    };

    struct Dirty
    {
        static Tuple MakePageKey(uint64_t pageId);
        static Tuple MakeObjectKey(const FileId& file, uint64_t modTime, uint64_t pageId);
        static Tuple MakeTimeKey(uint64_t modTime, uint64_t pageId);
        static void SavePage(KeyStore* store, const PageDescriptor& page);
        // Deletes the three entries; `page.modTime` must be the time the page was saved with.
        static void DeletePage(KeyStore* store, const PageDescriptor& page);
        static bool IsDirty(KeyStore* store, uint64_t pageId);
        // 0 when the page is not dirty.
        static uint64_t GetModTime(KeyStore* store, uint64_t pageId);

        static KeyRange RangeByPage();
        // Pages from `from` up to `to` - 1.
        static KeyRange RangeByPage(uint64_t from, uint64_t to);
        static KeyRange RangeByObject();
        static KeyRange RangeByObject(const FileId& file);
        // The file's dirty pages at or after (fromTime, fromPage) with a time up to `toTime` - 1.
        static KeyRange RangeByObject(const FileId& file, uint64_t fromTime, uint64_t fromPage, uint64_t toTime);
        static KeyRange RangeByTime();
        static KeyRange RangeByTime(uint64_t fromTime, uint64_t fromPage, uint64_t toTime);

        static uint64_t PageId(const ConstTuple& key);
        static void ParseByPageKV(const ConstTuple& key, const ConstTuple& value, uint64_t* pageId, uint64_t* modTime);
        static void ParseByObjectKey(const ConstTuple& key, FileId* file, uint64_t* modTime, uint64_t* pageId);
        static void ParseByTimeKey(const ConstTuple& key, uint64_t* modTime, uint64_t* pageId);
    };
};

} // namespace BlockStore
