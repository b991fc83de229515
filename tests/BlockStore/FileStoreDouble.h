#pragma once
// The owner of the in-actor stages, as the file store actor is: it creates the memory cache stage and the
// prefetcher stage over a downstream actor, serves their control interfaces and the Fetcher by forwarding,
// and runs test code on its coroutine (RunnerBase).

#include <memory>

#include "BlockStore/MemCache/MemCacheBlockStore.h"
#include "BlockStore/Prefetcher/BlockStorePrefetcher.h"
#include "BlockStore/Prefetcher/PrefetcherControl.h"
#include "ChainDoubles.h"

namespace ChainTest
{

class FileStoreDouble
    : public CallableActor<RunnerBase, BlockStore::Fetcher, BlockStore::MemCacheControl, BlockStore::PrefetcherControl>
{
public:
    FileStoreDouble(ActorRef downstream, uint64_t blockSize)
        : m_downstream(std::move(downstream)), m_blockSize(blockSize)
    {
    }

    void OnStart() override
    {
        memCache = std::make_unique<BlockStore::MemCacheBlockStore>(this, m_downstream, m_blockSize);
        memCache->ApplyConfig({Config::Setting("FileStore.MemCacheSize", uint64_t(64) << 20),
                               Config::Setting("FileStore.MemCachePrefetch", uint32_t(1))});
        prefetcher = std::make_unique<BlockStore::BlockStorePrefetcher>(GetSelf(), memCache.get(), m_blockSize);
    }

    void Run(std::function<void()> code) override { code(); }

    // Fetcher
    void Fetch(const BlockStore::GetRequest& request, Callback callback) override
    {
        ++fetchesDelivered;
        if (prefetcher)
            prefetcher->Fetch(request, std::move(callback));
    }
    void FetchAsync(const BlockStore::GetRequest& request, Callback callback) override
    {
        prefetcher->FetchAsync(request, std::move(callback));
    }

    // MemCacheControl
    BlockStore::MemCachePerformance GetMemCachePerformance() override { return memCache->GetMemCachePerformance(); }
    void SetMemCacheEnabled(bool enabled) override { memCache->SetMemCacheEnabled(enabled); }

    // PrefetcherControl
    BlockStore::PrefetcherInfo GetInfo() override { return prefetcher->GetInfo(); }
    void SetEnabled(bool enabled) override { prefetcher->SetEnabled(enabled); }
    bool IsEnabled() override { return prefetcher->IsEnabled(); }
    void OnCacheEnabled(bool enabled) override { prefetcher->OnCacheEnabled(enabled); }
    void InjectDependencyActors(std::shared_ptr<ActorRefBase> fileSystem) override
    {
        prefetcher->SetFileSystemActor(std::move(fileSystem));
    }
    BlockStore::PrefetcherPerformance GetPrefetcherPerformance() override
    {
        return prefetcher->GetPrefetcherPerformance();
    }
    void OnGetLimitChanged(unsigned int limit) override { prefetcher->OnGetLimitChanged(limit); }

    void OnStop() override
    {
        // As the file store stops: the prefetcher stage first, then the memory cache stage.
        if (prefetcher)
        {
            prefetcher->OnStop();
            prefetcher.reset();
        }
        if (memCache)
            memCache->OnStop();
        CallableActorBase::OnStop();
    }

    std::unique_ptr<BlockStore::MemCacheBlockStore> memCache;
    std::unique_ptr<BlockStore::BlockStorePrefetcher> prefetcher;
    int fetchesDelivered = 0;

private:
    ActorRef m_downstream;
    uint64_t m_blockSize;
};

} // namespace ChainTest
