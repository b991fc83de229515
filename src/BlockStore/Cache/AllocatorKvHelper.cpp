#include "BlockStore/Cache/AllocatorKvHelper.h"

#include "BlockStore/Cache/CacheKv.h"
#include "KeyStore/Common/KeyStore.h"

namespace BlockStore
{

namespace
{
constexpr const char* VERSION = "MA";
constexpr const char* FREE = "F";
} // namespace

bool AllocatorKvHelper::InitializeCacheMetaVersion(KeyStore* store, CacheVersion* version)
{
    const Tuple key = Tuple::Make(VERSION, uint8_t(0));
    if (!CacheKv::Exists(store, key))
    {
        WriteCacheMetaVersion(store, *version);
        return true;
    }
    const Tuple value = GetTuple(store, key);
    *version = value.Size() == 0 ? 1 : static_cast<CacheVersion>(value.Get(0).ScalarAsUint64());
    return false;
}

void AllocatorKvHelper::WriteCacheMetaVersion(KeyStore* store, const CacheVersion& version)
{
    CacheKv::Put(store, Tuple::Make(VERSION, uint8_t(0)), Tuple::Make(uint32_t(version)));
}

Tuple AllocatorKvHelper::FreePageKey(uint64_t pageId)
{
    return Tuple::Make(FREE, pageId);
}

void AllocatorKvHelper::SetFreePage(KeyStore* store, uint64_t pageId)
{
    store->Put(FreePageKey(pageId).ToMemRange(), MemRange());
}

bool AllocatorKvHelper::IsFreePage(KeyStore* store, uint64_t pageId)
{
    return CacheKv::Exists(store, FreePageKey(pageId));
}

uint64_t AllocatorKvHelper::FreePageId(const ConstTuple& key)
{
    return key.Get(1).ScalarAsUint64();
}

KeyRange AllocatorKvHelper::FreePages()
{
    return KeyRange(Tuple::Make(FREE, uint32_t(0)), Tuple::Make(FREE, TupleElement(TupleElementMax)));
}

KeyRange AllocatorKvHelper::FreePagesToLimit(uint64_t limit)
{
    return KeyRange(Tuple::Make(FREE, uint32_t(0)), FreePageKey(limit));
}

} // namespace BlockStore
