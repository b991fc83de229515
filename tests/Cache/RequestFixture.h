#pragma once
// A memory engine with the real request objects over the scripted stage below, on a host actor, for the
// tests of reads, writes, truncations and write-back. Block bytes and tags are derived from (block,
// version) so every test can tell which write it reads.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BackendDouble.h"
#include "BlockStore/Cache/Cache.h"
#include "BlockStore/Cache/CacheAllocator.h"
#include "BlockStore/Cache/CacheFactory.h"
#include "BlockStore/Cache/CacheMapper.h"
#include "BlockStore/Cache/CacheTruncateRequest.h"
#include "BlockStore/Cache/InvalidationPersistence.h"
#include "BlockStore/Cache/LRUEviction.h"
#include "BlockStore/Cache/MemCacheStore.h"
#include "BlockStore/Cache/RetrieveRequest.h"
#include "BlockStore/Cache/TransactionScope.h"
#include "BlockStore/Cache/UpdateRequest.h"
#include "BlockStore/Common/BlockBufferAllocator.h"
#include "BlockStore/Common/MetadataOperations.h"
#include "CacheDoubles.h"
#include "CacheDriver.h"
#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/MemKeyStore/MemKeyStore.h"
#include "KeyStore/MemKeyStore/TransactionKeyStore.h"
#include "Metadata/FileMetadataOperation.h"
#include "PageStoreDouble.h"
#include "TestSupport/ScriptActor.h"

namespace CacheTest
{

constexpr size_t REQUEST_BLOCK_SIZE = 2048;

inline std::string DataOf(uint32_t block, uint64_t version)
{
    std::string data = "block " + std::to_string(block) + " version " + std::to_string(version) + " ";
    data.resize(REQUEST_BLOCK_SIZE / 2 + block % 7, char('a' + version % 26));
    return data;
}

inline std::string TagOf(uint32_t block, uint64_t version)
{
    return "tag-" + std::to_string(block) + "-" + std::to_string(version);
}

// Journal lines as one text, each followed by "; ".
inline std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "; ";
    return text;
}

// "id:version " per block (the version read from the data), "+meta" when a metadata entry rode along.
inline std::string Describe(const std::vector<BlockStore::Block>& blocks)
{
    std::string text;
    for (const BlockStore::Block& block : blocks)
    {
        const BasicMutableBuffer data = block.buffer.GetDataBuffer();
        const std::string bytes(data.Data(), data.Size());
        const size_t at = bytes.find(" version ");
        text += std::to_string(block.id) + ":" +
                (at == std::string::npos ? "?" : bytes.substr(at + 9, bytes.find(' ', at + 9) - at - 9));
        if (BlockStore::HasMetadataOperation(block))
            text += "+meta";
        text += " ";
    }
    return text;
}

struct CountingObserver : BlockStore::CacheObserver
{
    void OnFileBecameDirty(const FileId&) override { ++dirty; }
    void OnFileBecameClean(const FileId&) override { ++clean; }
    int dirty = 0, clean = 0;
};

class RequestFixture : public ::testing::Test
{
protected:
    RequestFixture()
    {
        backendRef = system.CreateActorOf("LogStore", [this] { return backend = new BackendDouble(&allocator); });
    }
    ~RequestFixture() override
    {
        if (cache)
            Run([&](ScriptActor&) { cache.reset(); });
        system.Destroy(60);
    }

    // The engine over `pages` pages, opened; `services` gets the real requests added.
    void Make(uint64_t pages = 256, BlockStore::CacheServices services = {})
    {
        if (!services.makeUpdater)
            services.makeUpdater = [this](BlockStore::CacheBase&) { return updater; };
        services.makeRetrieveRequest = [](BlockStore::CacheBase& engine, const BlockStore::RetrieveParams& params)
        { return std::make_unique<BlockStore::RetrieveRequest>(&engine, params); };
        services.makeUpdateRequest = [](BlockStore::CacheBase& engine, const BlockStore::UpdateParams& params,
                                        const BlockStore::BlockInterval& interval)
        { return std::make_unique<BlockStore::UpdateRequest>(&engine, params, interval); };
        services.makeTruncateRequest = [](BlockStore::CacheBase& engine, BlockStore::TruncateParams&& params)
        { return std::make_unique<BlockStore::CacheTruncateRequest>(&engine, std::move(params)); };
        Run(
            [&](ScriptActor&)
            {
                cache = pageStore ? MakeOverPageStoreDouble(pages, std::move(services))
                                  : BlockStore::MakeMemoryCache(DRIVER_PAGE_SIZE, pages, &observer, &allocator,
                                                                std::move(services), backendRef);
                BlockStore::CacheSettings settings;
                settings.pageSize = DRIVER_PAGE_SIZE;
                settings.SetSize(BlockStore::MIN_CACHE_PAGES * DRIVER_PAGE_SIZE);
                settings.uploadDelay = uploadDelay;
                BlockStore::CacheOpenParams params;
                params.resizeHelper = &resize;
                params.updateHelper = updateHelper;
                params.fileNodeUpdater = fileNodeUpdater;
                ASSERT_TRUE(cache->Open(settings, params, false));
            });
    }

    // The memory engine as MakeMemoryCache makes it, its page store behind the double (`pageStore`).
    std::shared_ptr<BlockStore::Cache> MakeOverPageStoreDouble(uint64_t pages, BlockStore::CacheServices services)
    {
        BlockStore::CacheParams parts;
        parts.keyStore = std::make_shared<TransactionKeyStore>(
            [](PersistentKeyStore::ResourcePolicy)
            { return std::shared_ptr<KeyStore>(std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>())); });
        parts.transaction = std::make_shared<BlockStore::CacheTransaction>(parts.keyStore);
        parts.allocator = std::make_unique<BlockStore::CacheAllocator>(BlockStore::CacheAllocatorParams{
            BlockStore::CURRENT_CACHE_VERSION,
            std::make_unique<BlockStore::LRUEviction>(parts.keyStore, parts.transaction), parts.keyStore,
            parts.transaction});
        parts.mapper = std::make_unique<BlockStore::CacheMapper>(
            BlockStore::CacheMapperParams{parts.keyStore, parts.transaction, &observer});
        pageStore->Wrap(
            std::make_shared<BlockStore::MemCacheStore>(BlockStore::CURRENT_CACHE_VERSION, DRIVER_PAGE_SIZE, pages));
        parts.store = pageStore;
        parts.metadata = std::make_unique<BlockStore::CacheMetadata>(parts.keyStore);
        parts.blockBufferAllocator = &allocator;
        parts.services = std::move(services);
        parts.services.invalidationPersistence = std::make_unique<BlockStore::InvalidationPersistence>(
            parts.keyStore, parts.mapper.get(), parts.transaction.get());
        parts.backend = backendRef;
        return std::make_shared<BlockStore::Cache>(std::move(parts));
    }

    void Run(std::function<void(ScriptActor&)> work) { RunOn(host, std::move(work)); }

    // Writes blocks [first, end) of version `version` through the engine; "" or the failure's text.
    std::string Write(uint32_t first, uint32_t end, uint64_t version, uint32_t flags = 0, bool* pinned = nullptr)
    {
        std::string outcome;
        Run(
            [&](ScriptActor&)
            {
                BlockStore::PutRequest request;
                request.fileId = file;
                request.flags = flags;
                for (uint32_t id = first; id < end; ++id)
                    request.blocks.push_back(MakeBlock(id, version));
                try
                {
                    cache->Update(&request);
                }
                catch (const std::exception& e)
                {
                    outcome = GetExceptionInnerWhat(e);
                }
                if (pinned)
                    *pinned = request.pinned;
            });
        return outcome;
    }

    // Lets the host run what its mailbox holds until `done` is true on it.
    void RunHostUntil(const std::function<bool()>& done)
    {
        Run(
            [&](ScriptActor& self)
            {
                while (!done())
                    self.AwaitFor(0);
            });
    }

    // A block as a file write makes it: data, tag and, when `operation` is set, a metadata operation.
    BlockStore::Block MakeBlock(uint32_t id, uint64_t version, bool operation = true)
    {
        BlockStore::Block block(id, BlockStore::BlockBuffer(ToMemRange(DataOf(id, version)), MemRange(), &allocator));
        BlockStore::AuxData aux{{"tag", TagOf(id, version)}};
        block.SetAuxData(aux);
        if (operation)
        {
            FileMetadataOperation op = FileMetadataOperation::BuildNew();
            op.fileSize = uint64_t(id) * REQUEST_BLOCK_SIZE + version;
            BlockStore::SetMetadataOperation(&block, op);
        }
        return block;
    }

    // Blocks of another machine, in the stage below (not in the cache).
    void StoreBelow(uint32_t first, uint32_t end, uint64_t version)
    {
        for (uint32_t id = first; id < end; ++id)
            backend->Store(file, MakeBlock(id, version));
    }

    // What a read returns, as "id:version " per block, read through the engine.
    std::string Read(uint32_t first, uint32_t end, uint32_t flags = 0, BlockStore::GetRequest* out = nullptr)
    {
        std::string text;
        Run(
            [&](ScriptActor&)
            {
                BlockStore::GetRequest request;
                request.fileId = file;
                request.blocks = {first, end};
                request.flags = flags;
                try
                {
                    text = Describe(cache->Retrieve(&request));
                }
                catch (const std::exception& e)
                {
                    text = std::string("error: ") + GetExceptionInnerWhat(e);
                }
                if (out)
                    *out = request;
            });
        return text;
    }

    // On the host: the cached pages of the file, "block" or "block*" for a dirty one.
    std::string PagesOnHost()
    {
        std::string text;
        for (const BlockStore::PageDescriptor& page :
             cache->GetMapper().GetPages(BlockStore::ExtendedObjectId(file), {0, 0xFFFFFFFFu}))
            text += std::to_string(page.blockId) + (cache->GetMapper().GetPageModTime(page.pageId) ? "* " : " ");
        return text;
    }
    std::string Pages()
    {
        std::string text;
        Run([&](ScriptActor&) { text = PagesOnHost(); });
        return text;
    }
    std::vector<std::string> TakeJournal()
    {
        std::vector<std::string> journal;
        Run([&](ScriptActor&) { journal.swap(backend->journal); });
        return journal;
    }

    // On the host: changes the checksum recorded with a block's page, as a torn page would look.
    void SpoilChecksumOnHost(uint32_t block)
    {
        BlockStore::TransactionScope scope(cache->GetTransaction());
        BlockStore::PageDescriptors pages =
            cache->GetMapper().GetPages(BlockStore::ExtendedObjectId(file), {block, block + 1});
        ASSERT_EQ(pages.size(), 1u);
        pages.front().checksum = "spoilt";
        cache->GetMapper().UpdateStoredSize(BlockStore::ExtendedObjectId(file), pages);
        scope.Commit();
    }

    const FileId file = DriverFile(1);
    BlockStore::BlockBufferAllocator allocator{REQUEST_BLOCK_SIZE};
    CountingObserver observer;
    uint64_t uploadDelay = 2000;
    BlockStore::DeferredUpdateHelper* updateHelper = nullptr;
    BlockStore::FileNodeUpdater* fileNodeUpdater = nullptr;
    std::shared_ptr<UpdaterDouble> updater = std::make_shared<UpdaterDouble>();
    ResizeHelperDouble resize;
    ActorSystem system;
    BackendDouble* backend = nullptr;
    ActorRef backendRef;
    ActorRef host = system.CreateActorOf("DataCache", [] { return new ScriptActor(); });
    std::shared_ptr<BlockStore::Cache> cache;
    // Set before Make: the engine's page store goes through it.
    std::shared_ptr<PageStoreDouble> pageStore;
};

} // namespace CacheTest
