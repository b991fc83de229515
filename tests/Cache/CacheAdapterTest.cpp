// The "DataCache" stage as an actor between a test caller and the scripted stage below, with a file store
// double: the pass-through roads of an inactive cache, the main road of an active one (dirty pages, reads
// through, write-back on ForceFlush with the file metadata after each put), and invalidations.

#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "AdapterFixture.h"

using namespace BlockStore;
using namespace CacheTest;

namespace
{
class CacheAdapterTest : public AdapterFixture
{
};
} // namespace

TEST_F(CacheAdapterTest, AnInactiveCachePassesThrough)
{
    ASSERT_EQ(MakeAdapter({.inMemory = true, .settings = {CacheSetting("Enabled", 0)}}), NOTHING_THROWN);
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
    ASSERT_EQ(MakeAdapter({.inMemory = true}), NOTHING_THROWN);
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
    ASSERT_EQ(MakeAdapter({.inMemory = true}), NOTHING_THROWN);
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
