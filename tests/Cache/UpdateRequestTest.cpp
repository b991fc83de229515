// Writes and truncations through the disk data cache with the real request objects: dirty pages with
// their metadata operation, overwrites in place, the write-back state of pages whose put is in flight,
// pins, reservations, and a truncate that checks everything before it drops anything.

#include <gtest/gtest.h>

#include "BlockStore/Cache/Cache.h"
#include "BlockStore/Cache/UpdateRequest.h"
#include "DevSupport/DebugPointNames.h"
#include "RequestFixture.h"
#include "TestSupport/ArmedDebugPoint.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;
using namespace CacheTest;

namespace
{

class UpdateRequestTest : public RequestFixture
{
protected:
    // Truncates to the block `block`: with content of `version`, or (version 0) on the boundary before it
    // with a metadata operation (none when `operation` is false).
    std::string Truncate(uint32_t block, uint64_t version, bool operation = true)
    {
        std::string outcome;
        Run(
            [&](ScriptActor&)
            {
                PutRequest request;
                request.fileId = file;
                if (version != 0)
                {
                    request.blocks.push_back(MakeBlock(block, version, operation));
                }
                else
                {
                    Block boundary(block, BlockBuffer(size_t(0), &allocator));
                    if (operation)
                    {
                        FileMetadataOperation op = FileMetadataOperation::BuildNew();
                        op.fileSize = uint64_t(block) * REQUEST_BLOCK_SIZE;
                        SetMetadataOperation(&boundary, op);
                    }
                    request.blocks.push_back(std::move(boundary));
                }
                try
                {
                    cache->Truncate(&request);
                }
                catch (const std::exception& e)
                {
                    outcome = GetExceptionInnerWhat(e);
                }
            });
        return outcome;
    }

    uint64_t PageIdOnHost(uint32_t block)
    {
        const PageDescriptors pages = cache->GetMapper().GetPages(ExtendedObjectId(file), {block, block + 1});
        return pages.empty() ? PageDescriptor::UNSET_PAGE : pages.front().pageId;
    }
};

} // namespace

TEST(UpdateRequestFlushingStateTest, AWriteOverARunningWriteBackTellsIt)
{
    struct Case
    {
        FlushingState before;
        FlushingState ordinary;
        FlushingState truncating;
    };
    const std::vector<Case> cases = {
        {FlushingState::NotFlushing, FlushingState::NotFlushing, FlushingState::NotFlushing},
        {FlushingState::Flushing, FlushingState::FlushingModified, FlushingState::FlushingDiscarded},
        {FlushingState::FlushingModified, FlushingState::FlushingModified, FlushingState::FlushingDiscarded},
        {FlushingState::FlushingDiscarded, FlushingState::FlushingDiscarded, FlushingState::FlushingDiscarded},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.before));
        EXPECT_EQ(UpdateRequest::AdjustedFlushingState(c.before, false), c.ordinary);
        EXPECT_EQ(UpdateRequest::AdjustedFlushingState(c.before, true), c.truncating);
    }
}

// A dirty page is never overwritten in place: the rewritten block moves to a fresh page and the old one is
// freed in the same transaction.
TEST_F(UpdateRequestTest, WritesBecomeDirtyPagesAndARewriteMovesToAFreshPage)
{
    Make();
    EXPECT_EQ(Write(0, 4, 1), "");
    EXPECT_EQ(Pages(), "0* 1* 2* 3* ");
    EXPECT_EQ(Read(0, 4), "0:1+meta 1:1+meta 2:1+meta 3:1+meta ");
    // Nothing went below: write-back sends the pages later.
    EXPECT_EQ(Joined(TakeJournal()), "");
    uint64_t page = 0, time = 0;
    Run(
        [&](ScriptActor&)
        {
            page = PageIdOnHost(1);
            time = cache->GetMapper().GetPageModTime(page);
        });
    EXPECT_EQ(Write(1, 2, 2), "");
    Run(
        [&](ScriptActor&)
        {
            EXPECT_NE(PageIdOnHost(1), page);
            EXPECT_EQ(cache->GetMapper().GetPageModTime(page), 0u);
            EXPECT_EQ(cache->GetMapper().LookupPage(page).pageId, PageDescriptor::UNSET_PAGE);
            EXPECT_GT(cache->GetMapper().GetPageModTime(PageIdOnHost(1)), time);
            EXPECT_EQ(cache->GetCachePerformance().totalWrites, 5u);
        });
    EXPECT_EQ(Read(0, 3), "0:1+meta 1:2+meta 2:1+meta ");
    EXPECT_EQ(observer.dirty, 1);
}

TEST_F(UpdateRequestTest, PagesWhoseWriteBackRunsAreMarked)
{
    Make();
    ASSERT_EQ(Write(0, 3, 1), "");
    uint64_t first = 0, third = 0;
    Run(
        [&](ScriptActor&)
        {
            first = PageIdOnHost(0);
            third = PageIdOnHost(2);
            cache->GetFlushingPages().Set(first, FlushingState::Flushing);
            cache->GetFlushingPages().Set(third, FlushingState::Flushing);
        });
    // The rewritten blocks move to fresh pages; the running write-backs of their old pages hear of it.
    ASSERT_EQ(Write(0, 1, 2), "");
    // A truncate rewriting block 2 discards the running write-back of its old content.
    ASSERT_EQ(Truncate(2, 3), "");
    Run(
        [&](ScriptActor&)
        {
            // Modified by the rewrite; the truncate may have taken the freed page again and discarded it.
            EXPECT_NE(cache->GetFlushingPages().Get(first), FlushingState::NotFlushing);
            EXPECT_NE(cache->GetFlushingPages().Get(first), FlushingState::Flushing);
            EXPECT_EQ(cache->GetFlushingPages().Get(PageIdOnHost(0)), FlushingState::NotFlushing);
            EXPECT_EQ(cache->GetFlushingPages().Get(PageIdOnHost(1)), FlushingState::NotFlushing);
            EXPECT_FALSE(cache->GetFlushingPages().Contains(PageIdOnHost(1)));
            EXPECT_EQ(cache->GetFlushingPages().Get(third), FlushingState::FlushingDiscarded);
        });
}

TEST_F(UpdateRequestTest, PinsAndReservations)
{
    Make();
    Cache::PoolState before;
    Run([&](ScriptActor&) { before = cache->GetPoolState(); });
    bool pinned = false;
    ASSERT_EQ(Write(0, 3, 1, PutRequest::PIN_BLOCKS, &pinned), "");
    EXPECT_TRUE(pinned);
    Run(
        [&](ScriptActor&)
        {
            EXPECT_EQ(cache->GetPinnedPages(ExtendedObjectId(file)), 3u);
            // The written pages stay taken (locked); everything else went back.
            Cache::PoolState after = cache->GetPoolState();
            EXPECT_EQ(after.availableFree + 3, before.availableFree);
            EXPECT_EQ(after.writeFree, before.writeFree);
            EXPECT_EQ(after.readFree, before.readFree);
        });
    // Without room for pinned pages the data is still written, unpinned.
    Run(
        [&](ScriptActor&)
        {
            const uint64_t taken = cache->TryReservePinnedPages({0, uint32_t(cache->GetPoolState().availableFree)});
            PutRequest request;
            request.fileId = file;
            request.flags = PutRequest::PIN_BLOCKS;
            request.blocks.push_back(MakeBlock(5, 1));
            cache->Update(&request);
            EXPECT_FALSE(request.pinned);
            EXPECT_EQ(cache->GetPinnedPages(ExtendedObjectId(file)), 3u);
            EXPECT_EQ(cache->GetCachePerformance().totalFailedPins, 1u);
            cache->ReleasePages(taken);
        });
    EXPECT_EQ(Pages(), "0* 1* 2* 5* ");
}

TEST_F(UpdateRequestTest, AFailedWriteKeepsEarlierRecordsAndGivesNewPagesBack)
{
    Make();
    ASSERT_EQ(Write(0, 2, 1), "");
    Cache::PoolState before;
    Run([&](ScriptActor&) { before = cache->GetPoolState(); });
    {
        ArmedDebugPoint point(DebugPointNames::CacheUpdateRequestMappedButNotUpdated, "RaiseIoException");
        EXPECT_NE(Write(1, 4, 2), "");
    }
    // Block 1 keeps its old record and bytes; the pages mapped for 2 and 3 went back.
    EXPECT_EQ(Pages(), "0* 1* ");
    EXPECT_EQ(Read(0, 2), "0:1+meta 1:1+meta ");
    Run([&](ScriptActor&) { EXPECT_EQ(cache->GetPoolState(), before); });
    {
        ArmedDebugPoint point(DebugPointNames::CacheUpdateRequestUpdatedInStoreButNotInLMDB, "RaiseIoException");
        EXPECT_NE(Write(2, 4, 2), "");
    }
    // Saved blocks are recorded as written.
    EXPECT_EQ(Pages(), "0* 1* 2* 3* ");
    EXPECT_EQ(Read(2, 4), "2:2+meta 3:2+meta ");
}

// The saves of a write all start before any is waited for. One failing among them fails the write; every
// page written beside it is recorded as written, its own new page goes back and its old page keeps its
// record.
TEST_F(UpdateRequestTest, ASaveFailingAmongOthersFailsTheWriteAndKeepsWhatWasWritten)
{
    pageStore = std::make_shared<PageStoreDouble>();
    Make();
    ASSERT_EQ(Write(0, 2, 1), "");
    pageStore->FailSaves({2});
    EXPECT_EQ(Write(0, 5, 2), "save failed");
    EXPECT_EQ(Pages(), "0* 1* 3* 4* ");
    EXPECT_EQ(Read(0, 2), "0:2+meta 1:2+meta ");
    EXPECT_EQ(Read(3, 5), "3:2+meta 4:2+meta ");
    pageStore->FailSaves({0});
    EXPECT_EQ(Write(0, 2, 3), "save failed");
    EXPECT_EQ(Read(0, 2), "0:2+meta 1:3+meta ");
    pageStore->FailSaves({});
    EXPECT_EQ(Write(0, 5, 4), "");
    EXPECT_EQ(Read(0, 5), "0:4+meta 1:4+meta 2:4+meta 3:4+meta 4:4+meta ");
}

TEST_F(UpdateRequestTest, TruncationsDropTheTailAndTellTheStageBelow)
{
    struct Case
    {
        const char* name;
        uint32_t block;
        uint64_t version;
        bool operation;
        std::string outcome;
        std::string pages;
        std::string journal;
    };
    const std::vector<Case> cases = {
        {"inside block 2", 2, 5, true, "", "0* 1* 2* ", "truncate 1 3; "},
        {"on the boundary before block 2", 2, 0, true, "", "0* 1* 4294967294* ", "truncate 1 2; "},
        {"to length 0", 0, 0, true, "", "4294967294* ", "truncate 1 0; "},
        {"a boundary block without its operation", 2, 0, false, "Truncated block has no meta update",
         "0* 1* 2* 3* 4* 5* 6 ", ""},
        {"a block without its operation", 2, 7, false, "Truncated block has no meta update", "0* 1* 2* 3* 4* 5* 6 ",
         ""},
    };
    Make();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Run([&](ScriptActor&) { cache->InvalidateRange(file, {0, 0xFFFFFFFFu}, InvalidationStrategy::RemoveAll); });
        ASSERT_EQ(Write(0, 6, 1), "");
        // A pinned clean page past the cut goes too.
        StoreBelow(6, 7, 1);
        ASSERT_EQ(Read(6, 7, GetRequest::PIN_BLOCKS), "6:1 ");
        TakeJournal();
        EXPECT_EQ(Truncate(c.block, c.version, c.operation), c.outcome);
        EXPECT_EQ(Pages(), c.pages);
        EXPECT_EQ(Joined(TakeJournal()), c.journal);
        if (c.outcome.empty() && c.version != 0)
            EXPECT_EQ(Read(c.block, c.block + 1), std::to_string(c.block) + ":" + std::to_string(c.version) + "+meta ");
    }
}
