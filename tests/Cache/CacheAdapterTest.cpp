// The "DataCache" stage as an actor between a test caller and the scripted stage below, with a file store
// double: the pass-through roads of an inactive cache, the main road of an active one (dirty pages, reads
// through, write-back on ForceFlush with the file metadata after each put), and invalidations.

#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "Actors/ActorSystem.h"
#include "Actors/ExternCall.h"
#include "BlockStore/Cache/CacheAdapter.h"
#include "BlockStore/Cache/CacheFactory.h"
#include "BlockStore/Common/MetadataOperations.h"
#include "Metadata/FileMetadataOperation.h"
#include "Metadata/FileNodeManagerBase.h"
#include "RequestFixture.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;
using namespace CacheTest;

namespace
{

// The file store's metadata face: global updates in arrival order, refused for files it does not know.
class FileStoreDouble : public CallableActor<FileStore::FileNodeManagerBase>
{
public:
    bool GetFileMetadata(const FileId& file, FileMetadata*) override { return Known(file); }
    void Create(const FileId&) override {}
    void Delete(const FileId&) override {}
    void CreateFromMetadata(const FileId&, const FileMetadata&, const ObjectLayout::BasePointer&) override {}
    void InvalidateCache(const FileStore::VecINodeIds& files) override
    {
        std::lock_guard lock(mutex);
        for (const FileId& file : files)
            log.push_back("invalidate " + std::to_string(file.GetVersion().GetValue()));
    }
    void UpdateLocalMetadata(const FileId&, const FileMetadataOperation&) override {}
    void UpdateGlobalMetadata(const FileId& file, const FileMetadataOperation& operation) override
    {
        if (!Known(file))
            VELOR_THROW(InvalidKeyException("Invalid key."));
        std::lock_guard lock(mutex);
        log.push_back("global " + std::to_string(file.GetVersion().GetValue()) + ":" +
                      std::to_string(operation.fileSize));
    }
    void ClearLocalMetadata() override {}
    bool IsCached(const FileId&) override { return false; }

    bool Known(const FileId& file)
    {
        std::lock_guard lock(mutex);
        return known.count(file) > 0;
    }
    std::vector<std::string> Take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(log, {});
    }

    std::mutex mutex;
    std::set<FileId> known;
    std::vector<std::string> log;
};

class CacheAdapterTest : public ::testing::Test
{
protected:
    void MakeAdapter(bool enabled)
    {
        backendRef = system.CreateActorOf("LogStore", [this] { return backend = new BackendDouble(&allocator); });
        fileStoreRef = system.CreateActorOf("FileStore", [this] { return fileStore = new FileStoreDouble(); });
        fileStore->known = {file};
        CacheAdapter::Params params;
        params.backend = backendRef;
        params.enabled = enabled;
        params.settings.pageSize = DRIVER_PAGE_SIZE;
        params.settings.SetSize(256 * DRIVER_PAGE_SIZE);
        params.resizeHelper = &resize;
        params.makeEngine = [this](CacheServices services, CacheObserver* observer)
        { return MakeMemoryCache(DRIVER_PAGE_SIZE, 256, observer, &allocator, std::move(services), backendRef); };
        adapterRef = system.CreateActorOf(CacheAdapter::ACTOR_NAME, [params] { return new CacheAdapter(params); });
        ExternCall(MessagePriority::Normal, adapterRef, &CacheControl::Start,
                   std::shared_ptr<ActorRefBase>(fileStoreRef), std::weak_ptr<ActorRefBase>());
    }
    ~CacheAdapterTest() override { system.Destroy(60); }

    Block MakeBlock(uint32_t id, uint64_t version, bool operation = true)
    {
        Block block(id, BlockBuffer(ToMemRange(DataOf(id, version)), MemRange(), &allocator));
        block.SetAuxData(AuxData{{"tag", TagOf(id, version)}});
        if (operation)
        {
            FileMetadataOperation op = FileMetadataOperation::BuildNew();
            op.fileSize = uint64_t(id) * REQUEST_BLOCK_SIZE + version;
            SetMetadataOperation(&block, op);
        }
        return block;
    }
    std::string Put(uint32_t first, uint32_t end, uint64_t version, bool operation = true)
    {
        PutRequest request;
        request.fileId = file;
        for (uint32_t id = first; id < end; ++id)
            request.blocks.push_back(MakeBlock(id, version, operation));
        return ThrownMessage([&] { ExternCall(MessagePriority::Normal, adapterRef, &BlockStoreBase::Put, &request); });
    }
    std::string Get(uint32_t first, uint32_t end, uint32_t flags = 0)
    {
        GetRequest request;
        request.fileId = file;
        request.blocks = {first, end};
        request.flags = flags;
        std::string text;
        const std::string failure = ThrownMessage(
            [&] { text = Describe(ExternCall(MessagePriority::Normal, adapterRef, &BlockStoreBase::Get, &request)); });
        return failure == NOTHING_THROWN ? text : "error: " + failure;
    }
    // The stage below's journal, read on its own actor.
    std::vector<std::string> BelowJournal()
    {
        std::vector<std::string> journal;
        BlockVersionRequest sync;
        ExternCall(MessagePriority::Normal, backendRef, &BlockStoreAux::GetBlockVersions, &sync);
        journal.swap(backend->journal);
        return journal;
    }

    const FileId file = DriverFile(1);
    BlockBufferAllocator allocator{REQUEST_BLOCK_SIZE};
    ResizeHelperDouble resize;
    ActorSystem system;
    BackendDouble* backend = nullptr;
    FileStoreDouble* fileStore = nullptr;
    ActorRef backendRef, fileStoreRef, adapterRef;
};

} // namespace

TEST_F(CacheAdapterTest, AnInactiveCachePassesThrough)
{
    MakeAdapter(false);
    EXPECT_EQ(Put(0, 2, 1), NOTHING_THROWN);
    EXPECT_EQ(Joined(BelowJournal()), "put 1 0; put 1 1; ");
    // The stage below never sees an operation; the file's metadata gets the last block's once.
    for (uint32_t block = 0; block < 2; ++block)
        EXPECT_EQ(backend->files[file][block].aux.count("metadata"), 0u);
    EXPECT_EQ(Joined(fileStore->Take()), "global 1:2049; ");
    EXPECT_EQ(Get(0, 2), "0:1 1:1 ");
    EXPECT_EQ(Get(0, 2, GetRequest::FETCH_ONLY), "");
    EXPECT_EQ(Joined(BelowJournal()), "get [0, 2); ");
    EXPECT_EQ(Put(2, 3, 1, false), "No metadata update in the put request");
    EXPECT_EQ(Get(0, 1, GetRequest::REMOTE_CACHE_DEST | GetRequest::PIN_BLOCKS),
              "error: Cannot use REMOTE_CACHE_DEST with PIN_BLOCKS");
    EXPECT_EQ(ExternCall(MessagePriority::Normal, adapterRef, &CacheControl::GetCacheInfo), CacheInfo());
    EXPECT_EQ(ThrownMessage([&] { ExternCall(MessagePriority::Normal, adapterRef, &CacheControl::PruneCache); }),
              "Cache stopping.");
    EXPECT_EQ(ThrownMessage(
                  [&]
                  {
                      ExternCall(MessagePriority::Normal, adapterRef, &BlockStoreInvalidate::InjectDependencyActors,
                                 std::weak_ptr<ActorRefBase>());
                  }),
              "This operation is not implemented.");
}

TEST_F(CacheAdapterTest, PutsBecomeDirtyPagesWrittenBackOnForceFlush)
{
    MakeAdapter(true);
    EXPECT_TRUE(ExternCall(MessagePriority::Normal, adapterRef, &CacheControl::GetCacheInfo).enabled);
    // Every data block carries its operation; one without is refused whole.
    EXPECT_EQ(Put(0, 3, 1), NOTHING_THROWN);
    EXPECT_EQ(Put(3, 4, 1, false), "No metadata update in the put request");
    EXPECT_EQ(ExternCall(MessagePriority::Normal, adapterRef, &CacheControl::GetDirtyObjects), std::set<FileId>{file});
    EXPECT_EQ(Get(0, 3), "0:1+meta 1:1+meta 2:1+meta ");
    EXPECT_EQ(Joined(BelowJournal()), "");
    EXPECT_EQ(Joined(fileStore->Take()), "");

    ExternCall(MessagePriority::Normal, adapterRef, &CacheControl::ForceFlush);
    EXPECT_EQ(Joined(BelowJournal()), "put 1 0; put 1 1; put 1 2; flushAll; ");
    EXPECT_EQ(Joined(fileStore->Take()), "global 1:1; global 1:2049; global 1:4097; ");
    EXPECT_TRUE(ExternCall(MessagePriority::Normal, adapterRef, &CacheControl::GetDirtyObjects).empty());
    for (uint32_t block = 0; block < 3; ++block)
    {
        EXPECT_EQ(backend->files[file][block].data, DataOf(block, 1));
        EXPECT_EQ(backend->files[file][block].aux.count("metadata"), 0u);
    }
    // A read of blocks the cache lacks goes below once and is cached clean.
    backend->Store(file, MakeBlock(5, 1));
    EXPECT_EQ(Get(5, 6), "5:1 ");
    EXPECT_EQ(Get(5, 6), "5:1 ");
    EXPECT_EQ(Joined(BelowJournal()), "get [5, 6); ");
}

TEST_F(CacheAdapterTest, ImmediateInvalidationsKeepLocalChanges)
{
    MakeAdapter(true);
    ASSERT_EQ(Put(0, 1, 1), NOTHING_THROWN);
    backend->Store(file, MakeBlock(1, 1));
    ASSERT_EQ(Get(1, 2), "1:1 ");
    BelowJournal();
    ExternCall(MessagePriority::Normal, adapterRef, &BlockStoreInvalidate::Invalidate, file, BlockInterval(0, 2), true);
    EXPECT_EQ(Joined(fileStore->Take()), "invalidate 1; ");
    // The clean block is fetched again; the written one stays as written.
    EXPECT_EQ(Get(0, 2), "0:1+meta 1:1 ");
    EXPECT_EQ(Joined(BelowJournal()), "get [1, 2); ");
    // A delete drops local changes too.
    ExternCall(MessagePriority::Normal, adapterRef, &BlockStoreBase::Delete, file);
    EXPECT_TRUE(ExternCall(MessagePriority::Normal, adapterRef, &CacheControl::GetDirtyObjects).empty());
    EXPECT_EQ(Joined(BelowJournal()), "delete 1; ");
}
