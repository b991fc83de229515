#include "BlockStore/Cache/CacheMetaKvHelper.h"

#include "BlockStore/Cache/CacheKv.h"
#include "Common/Tuple/Tuple.h"

namespace BlockStore
{

namespace
{
Tuple IdKey()
{
    return Tuple::Make("M", uint8_t(0));
}
} // namespace

std::string CacheMetaKvHelper::InitializeCacheId(KeyStore* store)
{
    return CacheKv::Exists(store, IdKey()) ? GetCacheId(store) : std::string();
}

std::string CacheMetaKvHelper::GetCacheId(KeyStore* store)
{
    return GetTuple(store, IdKey()).Get(0).TextAsString();
}

void CacheMetaKvHelper::WriteCacheId(KeyStore* store, const std::string& id)
{
    CacheKv::Put(store, IdKey(), Tuple::Make(id));
}

std::string CacheMetadata::Open()
{
    m_opened = true;
    return CacheMetaKvHelper::InitializeCacheId(m_store.get());
}

void CacheMetadata::SetCacheId(const std::string& id)
{
    CacheMetaKvHelper::WriteCacheId(m_store.get(), id);
}

std::string CacheMetadata::GetCacheId() const
{
    return CacheMetaKvHelper::GetCacheId(m_store.get());
}

} // namespace BlockStore
