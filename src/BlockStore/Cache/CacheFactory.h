#pragma once
// Builds the cache engines. MakePersistentCache: a persisted cache engine in a location's cache folder: the file
// "store" and the bookkeeping database "meta" (LMDB, unsynced commits) beside it, the transactional store and its
// transaction, LRU eviction under the allocator, the mapper, the cache id record and the pending invalidations
// (unless the services bring their own); the engine becomes the termination policy of the store and of the
// bookkeeping. When the database cannot be opened, the error callback hears "Failed to open cache data: " and the
// error, and the error is rethrown.

#include <functional>
#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>

#include "BlockStore/Cache/Cache.h"
#include "BlockStore/Cache/CacheObserver.h"
#include "Common/Logger/Logger.h"
#include "Common/Path/VelorRootPath.h"

namespace BlockStore
{

struct CacheFactoryParams
{
    boost::filesystem::path cacheFolder;
    uint64_t pageSize = 0;
    CacheObserver* observer = nullptr;
    BlockBufferAllocator* blockBufferAllocator = nullptr;
    std::function<void(const std::string&)> onError;
    std::shared_ptr<ActorRefBase> backend;
    EventTracer* tracer = nullptr;
};

// The persisted engine in `cacheFolder`; `onError` is also its corruption handler.
std::shared_ptr<Cache> MakePersistentCache(const CacheFactoryParams& params, CacheServices services = {});

// An in-memory cache: the bookkeeping (pending invalidations included) in a memory key store, the pages in one
// memory image of `pageCount` pages; no termination policy and no corruption handler.
std::shared_ptr<Cache> MakeMemoryCache(uint64_t pageSize, uint64_t pageCount, CacheObserver* observer,
                                       BlockBufferAllocator* blockBufferAllocator, CacheServices services = {},
                                       std::shared_ptr<ActorRefBase> backend = {}, EventTracer* tracer = nullptr);

// BlockStore::CacheFactory: what the data cache actor builds its engines with. It knows where the cache
// lives: the cache directory is
//
//   (location empty ? root's full path : location + "/" + root's product directory) / "cache"
//
// lexically normalised ("." and ".." steps and doubled separators removed), with the bookkeeping database
// "meta" and the page file "store" in it. Create builds a persisted engine there, or an in-memory one when
// the settings ask for it, with the request layer's services it is given; every part is new and owned by the
// engine, which is closed. Data cache actor only.
class CacheFactoryBase
{
public:
    virtual ~CacheFactoryBase() = default;
    virtual std::shared_ptr<Cache> Create(std::shared_ptr<ActorRefBase> backend, const CacheSettings& settings,
                                          EventTracer* tracer, CacheObserver* observer,
                                          BlockBufferAllocator* blockBufferAllocator, CacheServices services) = 0;
    virtual void ReconfigureLocation(const boost::filesystem::path& location) = 0;
    virtual boost::filesystem::path GetCachePath() const = 0;
    // The cache directory of a location; the factory stays where it is.
    virtual boost::filesystem::path ConstructCachePath(const boost::filesystem::path& location) const = 0;
};

class CacheFactory : public CacheFactoryBase, private Logger
{
public:
    // `onError` hears "Failed to open cache data: " and the error when the bookkeeping cannot be opened, and
    // every reason the data cache actor gives for recycling a cache that cannot be recovered.
    CacheFactory(const VelorRootPath& rootPath, std::function<void(const std::string&)> onError,
                 const boost::filesystem::path& location);

    std::shared_ptr<Cache> Create(std::shared_ptr<ActorRefBase> backend, const CacheSettings& settings,
                                  EventTracer* tracer, CacheObserver* observer,
                                  BlockBufferAllocator* blockBufferAllocator, CacheServices services = {}) override;
    void ReconfigureLocation(const boost::filesystem::path& location) override;
    boost::filesystem::path GetCachePath() const override { return m_cachePath; }
    boost::filesystem::path ConstructCachePath(const boost::filesystem::path& location) const override;

    boost::filesystem::path ConstructCacheBaseParentPath(const boost::filesystem::path& location) const;
    static boost::filesystem::path ConcatenatePaths(const boost::filesystem::path& first,
                                                    const boost::filesystem::path& second);

private:
    VelorRootPath m_rootPath;
    std::function<void(const std::string&)> m_onError;
    boost::filesystem::path m_cachePath;
};

} // namespace BlockStore
