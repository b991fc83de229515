#include "BlockStore/Cache/CacheFactory.h"

#include "BlockStore/Cache/CacheAllocator.h"
#include "BlockStore/Cache/CacheMapper.h"
#include "BlockStore/Cache/CacheStore.h"
#include "BlockStore/Cache/LRUEviction.h"
#include "BlockStore/Cache/MemCacheStore.h"
#include "Common/Exception/Exception.h"
#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/LMDBStore/LMDBStore.h"
#include "KeyStore/MemKeyStore/MemKeyStore.h"
#include "KeyStore/MemKeyStore/TransactionKeyStore.h"

namespace BlockStore
{

std::shared_ptr<Cache> MakePersistentCache(const CacheFactoryParams& params, CacheServices services)
{
    const boost::filesystem::path meta = params.cacheFolder / "meta";
    auto openMeta = [meta, onError = params.onError](PersistentKeyStore::ResourcePolicy policy)
    {
        try
        {
            auto store = std::shared_ptr<LMDBStore>(
                new LMDBStore(std::make_shared<TupleComparator>(), LMDBStore::DEFAULT_ENV_FLAGS),
                [](LMDBStore* lmdb)
                {
                    lmdb->Close();
                    delete lmdb;
                });
            store->Open(meta, policy);
            return std::shared_ptr<KeyStore>(store);
        }
        catch (const std::exception& e)
        {
            if (onError)
                onError(std::string("Failed to open cache data: ") + GetExceptionInnerWhat(e));
            throw;
        }
    };
    CacheParams parts;
    parts.keyStore = std::make_shared<TransactionKeyStore>(openMeta);
    parts.transaction = std::make_shared<CacheTransaction>(parts.keyStore);
    parts.allocator = std::make_unique<CacheAllocator>(
        CacheAllocatorParams{CURRENT_CACHE_VERSION, std::make_unique<LRUEviction>(parts.keyStore, parts.transaction),
                             parts.keyStore, parts.transaction});
    parts.mapper = std::make_unique<CacheMapper>(CacheMapperParams{parts.keyStore, parts.transaction, params.observer});
    parts.store = std::make_shared<CacheStore>(
        CacheStoreParams{CURRENT_CACHE_VERSION, (params.cacheFolder / "store").string(), params.pageSize});
    parts.metadata = std::make_unique<CacheMetadata>(parts.keyStore);
    parts.blockBufferAllocator = params.blockBufferAllocator;
    parts.services = std::move(services);
    auto keyStore = parts.keyStore;
    auto store = parts.store;
    auto cache = std::make_shared<Cache>(std::move(parts));
    keyStore->SetTerminationPolicy(cache.get());
    store->SetTerminationPolicy(cache.get());
    return cache;
}

std::shared_ptr<Cache> MakeMemoryCache(uint64_t pageSize, uint64_t pageCount, CacheObserver* observer,
                                       BlockBufferAllocator* blockBufferAllocator, CacheServices services)
{
    CacheParams parts;
    parts.keyStore = std::make_shared<TransactionKeyStore>(
        [](PersistentKeyStore::ResourcePolicy)
        { return std::shared_ptr<KeyStore>(std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>())); });
    parts.transaction = std::make_shared<CacheTransaction>(parts.keyStore);
    parts.allocator = std::make_unique<CacheAllocator>(
        CacheAllocatorParams{CURRENT_CACHE_VERSION, std::make_unique<LRUEviction>(parts.keyStore, parts.transaction),
                             parts.keyStore, parts.transaction});
    parts.mapper = std::make_unique<CacheMapper>(CacheMapperParams{parts.keyStore, parts.transaction, observer});
    parts.store = std::make_shared<MemCacheStore>(CURRENT_CACHE_VERSION, pageSize, pageCount);
    parts.metadata = std::make_unique<CacheMetadata>(parts.keyStore);
    parts.blockBufferAllocator = blockBufferAllocator;
    parts.services = std::move(services);
    return std::make_shared<Cache>(std::move(parts));
}

} // namespace BlockStore
