#pragma once
// BlockStore::BlockStorePrefetcher: the stage the file store talks to. It passes every block-chain
// operation to the memory cache stage, tells the prefetch manager what the file store reads, writes,
// truncates and deletes, performs the manager's prefetch IOs through the memory cache stage, and answers
// its directory questions through the file system actor.
//
//   active = its own switch && the data cache switch; only an active stage informs the manager, and the
//            manager is enabled exactly while the stage is active
//   FetchAsync(r, done): posts Fetcher::Fetch(r, done) to the owner actor and returns; the owner forwards
//            it to Fetch, which runs the IO on a copy of r through the memory cache stage (holding a slot of
//            the fetch IO lock) and hands done the copy's outcome (an empty one when the IO failed)
//   OnStop:  waits for the IOs in progress, refuses later ones (no IO; done still runs) and waits until
//            every posted Fetch was delivered, so that none reaches the stage or its manager once the
//            owner destroys them; then lets go of the file system actor
//
// The owner actor holds this stage, so the stage holds the owner weakly, and the file system actor (which
// holds the owner) only until the stop: strong references either way would keep both alive for good.
//
// Not an actor: the file store actor owns it and calls it from its coroutines, which interleave only where
// a call awaits; nothing is locked. Reads of the file store: GetCached, then (when blocks came from memory
// and were consumed) OnMemCacheHit, then FetchAndFillCache for the rest.

#include <memory>
#include <vector>

#include "Actors/RemoveLock.h"
#include "BlockStore/MemCache/MemCacheBlockStore.h"
#include "BlockStore/Prefetcher/Prefetcher.h"
#include "BlockStore/Prefetcher/PrefetcherControl.h"
#include "BlockStore/Prefetcher/PrefetcherManager.h"

namespace BlockStore
{

class BlockStorePrefetcher : public BlockStoreBase, public Fetcher, public DirectoryProvider
{
public:
    BlockStorePrefetcher(std::weak_ptr<ActorRefBase> owner, MemCacheBlockStore* memoryCache, size_t blockSize,
                         PrefetchClock clock = {});
    ~BlockStorePrefetcher() override;

    // BlockStoreBase
    void Put(PutRequest* request) override;
    std::vector<Block> Get(GetRequest* request) override;
    void Truncate(TruncateRequest* request) override;
    void Delete(const FileId& fileId) override;
    void FlushAll() override;
    void Flush(const VecINodeIds& fileIds) override;

    // Fetcher
    void Fetch(const GetRequest& request, Callback callback) override;
    void FetchAsync(const GetRequest& request, Callback callback) override;

    // DirectoryProvider
    ExtendedObjectId AwaitGetParentDirectory(const ExtendedObjectId& object) override;
    std::shared_ptr<FileIdList> AwaitReadDirFiles(const ExtendedObjectId& directory, unsigned int count) override;

    // Control
    void SetEnabled(bool enabled);
    void OnCacheEnabled(bool enabled);
    bool IsEnabled() const { return m_enabled && m_cacheEnabled; }
    PrefetcherInfo GetInfo() const { return PrefetcherInfo{IsEnabled()}; }
    PrefetcherPerformance GetPrefetcherPerformance();
    void SetFileSystemActor(std::shared_ptr<ActorRefBase> fileSystemActor);
    void OnGetLimitChanged(unsigned int limit);
    void OnStop();

    // Reads of the file store.
    CachedResult GetCached(GetRequest* request);
    void OnMemCacheHit(GetRequest* request, const CachedResult& cached);
    std::vector<Block> FetchAndFillCache(GetRequest* request);

    PrefetcherManager& GetManager() { return *m_manager; }

private:
    void ApplyActivity();

    bool m_enabled = false;
    bool m_cacheEnabled = true;
    std::unique_ptr<PrefetcherManager> m_manager;
    RemoveLock m_fetchIoLock;
    std::weak_ptr<ActorRefBase> m_owner;
    MemCacheBlockStore* m_memoryCache;
    std::shared_ptr<ActorRefBase> m_fileSystemActor;
    // Fetch calls posted to the owner and not yet delivered.
    std::vector<std::shared_ptr<FutureMessage>> m_postedFetches;
};

} // namespace BlockStore
