#include "BlockStore/Cache/CacheFactory.h"

#include "BlockStore/Cache/CacheAllocator.h"
#include "BlockStore/Cache/CacheMapper.h"
#include "BlockStore/Cache/CacheStore.h"
#include "BlockStore/Cache/InvalidationPersistence.h"
#include "BlockStore/Cache/LRUEviction.h"
#include "BlockStore/Cache/MemCacheStore.h"
#include "Common/Exception/Exception.h"
#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/LMDBStore/LMDBStore.h"
#include "KeyStore/MemKeyStore/MemKeyStore.h"
#include "KeyStore/MemKeyStore/TransactionKeyStore.h"

namespace BlockStore
{

namespace
{
// The pending invalidations live in the engine's bookkeeping, timed by its mapper, counted with its
// transaction; services that bring their own keep it.
void AddInvalidationPersistence(CacheParams* parts)
{
    if (!parts->services.invalidationPersistence)
        parts->services.invalidationPersistence =
            std::make_unique<InvalidationPersistence>(parts->keyStore, parts->mapper.get(), parts->transaction.get());
}
} // namespace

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
            if (onError)
                store->SetFatalErrorHandler(onError);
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
    AddInvalidationPersistence(&parts);
    parts.backend = params.backend;
    parts.tracer = params.tracer;
    parts.corruption = params.onError;
    auto keyStore = parts.keyStore;
    auto store = parts.store;
    auto cache = std::make_shared<Cache>(std::move(parts));
    keyStore->SetTerminationPolicy(cache.get());
    store->SetTerminationPolicy(cache.get());
    return cache;
}

std::shared_ptr<Cache> MakeMemoryCache(uint64_t pageSize, uint64_t pageCount, CacheObserver* observer,
                                       BlockBufferAllocator* blockBufferAllocator, CacheServices services,
                                       std::shared_ptr<ActorRefBase> backend, EventTracer* tracer)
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
    AddInvalidationPersistence(&parts);
    parts.backend = std::move(backend);
    parts.tracer = tracer;
    return std::make_shared<Cache>(std::move(parts));
}

namespace
{
// "." and ".." steps and doubled separators removed, and no trailing "." left by a trailing separator.
boost::filesystem::path Normalized(const boost::filesystem::path& path)
{
    boost::filesystem::path normal = path.lexically_normal();
    while (!normal.empty() && normal.filename() == "." && normal.has_parent_path())
        normal = normal.parent_path();
    return normal;
}
} // namespace

CacheFactory::CacheFactory(const VelorRootPath& rootPath, std::function<void(const std::string&)> onError,
                           const boost::filesystem::path& location)
    : Logger("DataCache.Factory"), m_rootPath(rootPath), m_onError(std::move(onError))
{
    ReconfigureLocation(location);
}

void CacheFactory::ReconfigureLocation(const boost::filesystem::path& location)
{
    m_cachePath = ConstructCachePath(location);
}

boost::filesystem::path CacheFactory::ConcatenatePaths(const boost::filesystem::path& first,
                                                       const boost::filesystem::path& second)
{
    return boost::filesystem::path(first.string() + "/") / second;
}

boost::filesystem::path CacheFactory::ConstructCacheBaseParentPath(const boost::filesystem::path& location) const
{
    if (location.empty())
        return boost::filesystem::path(m_rootPath.GetFullPath().toString());
    return ConcatenatePaths(location, boost::filesystem::path(m_rootPath.GetVelorPath().toString()));
}

boost::filesystem::path CacheFactory::ConstructCachePath(const boost::filesystem::path& location) const
{
    return Normalized(ConstructCacheBaseParentPath(location) / "cache");
}

std::shared_ptr<Cache> CacheFactory::Create(std::shared_ptr<ActorRefBase> backend, const CacheSettings& settings,
                                            EventTracer* tracer, CacheObserver* observer,
                                            BlockBufferAllocator* blockBufferAllocator, CacheServices services)
{
    if (settings.inMemory)
    {
        LOG_INFO(*this, "Creating in-memory cache...");
        return MakeMemoryCache(settings.pageSize, settings.GetPageCount(), observer, blockBufferAllocator,
                               std::move(services), std::move(backend), tracer);
    }
    LOG_INFO(*this, "Creating persisted cache at \"", m_cachePath.string(), "\" ...");
    CacheFactoryParams params{m_cachePath, settings.pageSize,  observer, blockBufferAllocator,
                              m_onError,   std::move(backend), tracer};
    return MakePersistentCache(params, std::move(services));
}

} // namespace BlockStore
