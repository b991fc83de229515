#pragma once
// The bookkeeping records of the page allocator:
//
//   ("MA", u8 0)     (u32 version)   CacheVersion of the bookkeeping; an empty value is version 1
//   ("F", u64 page)  empty           the page is free
//
// Stateless.

#include <cstdint>

#include "BlockStore/Cache/CacheDefinitions.h"
#include "Common/Tuple/Tuple.h"
#include "KeyStore/Common/KeyRange.h"

class KeyStore;

namespace BlockStore
{

class AllocatorKvHelper
{
public:
    // When ("MA", 0) exists: *version = its version and false. Otherwise writes *version and answers true
    // (a new bookkeeping).
    static bool InitializeCacheMetaVersion(KeyStore* store, CacheVersion* version);
    static void WriteCacheMetaVersion(KeyStore* store, const CacheVersion& version);

    static Tuple FreePageKey(uint64_t pageId);
    static void SetFreePage(KeyStore* store, uint64_t pageId);
    static bool IsFreePage(KeyStore* store, uint64_t pageId);
    static uint64_t FreePageId(const ConstTuple& key);

    static KeyRange FreePages();
    // The free pages with ids up to and including `limit`.
    static KeyRange FreePagesToLimit(uint64_t limit);
};

} // namespace BlockStore
