#include <random>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BlockStore/Cache/AllocatorKvHelper.h"
#include "BlockStore/Cache/CacheAllocator.h"
#include "BlockStore/Cache/CacheCallbacks.h"
#include "BlockStore/Cache/CacheKv.h"
#include "BlockStore/Cache/LRUEviction.h"
#include "BlockStore/Cache/LRUEvictionKvHelper.h"
#include "BlockStore/Cache/TransactionScope.h"
#include "CacheTestSupport.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;
using namespace CacheTest;
using ::testing::ElementsAre;

namespace
{

struct FixedPageCount : CachePageCountProvider
{
    uint64_t pages = 10;
    uint64_t GetPageCount() const override { return pages; }
};

// Records what the allocator asks of the actor's resize helper.
struct ResizeRecorder : CacheResizeHelper
{
    bool expand = false;
    mutable int asked = 0;
    int scheduled = 0;
    void TryResizeCache(uint64_t) override { ++scheduled; }
    void CompactFinished(bool) override {}
    bool ShouldRequestExpand(uint64_t, uint64_t, uint64_t*) const override
    {
        ++asked;
        return expand;
    }
    uint64_t GetConfiguredSize() const override { return 0; }
    bool AvailableSpace(uint64_t*, uint64_t*) const override { return false; }
};

std::vector<uint64_t> Ids(const PageDescriptors& pages)
{
    std::vector<uint64_t> ids;
    for (const PageDescriptor& page : pages)
        ids.push_back(page.pageId);
    return ids;
}

PageDescriptors Pages(std::initializer_list<uint64_t> ids)
{
    PageDescriptors pages;
    for (uint64_t id : ids)
    {
        PageDescriptor page;
        page.pageId = id;
        pages.push_back(page);
    }
    return pages;
}

class CacheAllocatorTest : public ::testing::TestWithParam<Engine>
{
protected:
    void Make()
    {
        allocator.reset();
        books = std::make_unique<Bookkeeping>(bases.Factory());
        allocator = std::make_unique<CacheAllocator>(
            CacheAllocatorParams{CURRENT_CACHE_VERSION, std::make_unique<LRUEviction>(books->store, books->transaction),
                                 books->store, books->transaction});
        allocator->SetCachePageCountProvider(&total);
        allocator->SetCacheResizeHelper(&resize);
    }
    template <class F> auto InScope(F&& f)
    {
        TransactionScope scope(*books->transaction);
        if constexpr (std::is_void_v<decltype(f())>)
        {
            f();
            scope.Commit();
        }
        else
        {
            auto result = f();
            scope.Commit();
            return result;
        }
    }
    std::set<uint64_t> FreeKeys()
    {
        std::set<uint64_t> ids;
        for (auto it = books->store->GetIterator(AllocatorKvHelper::FreePages(), nullptr); it->IsValid();
             it->MoveNext())
            ids.insert(AllocatorKvHelper::FreePageId(ConstTuple(it->GetKey())));
        return ids;
    }
    std::map<uint64_t, uint64_t> Tracked()
    {
        std::map<uint64_t, uint64_t> pages;
        for (auto it = books->store->GetIterator(LRUEvictionKvHelper::TrackedPages(), nullptr); it->IsValid();
             it->MoveNext())
            pages[LRUEvictionKvHelper::TrackedPageId(ConstTuple(it->GetKey()))] = CacheKv::ParseRaw(it->GetValue());
        return pages;
    }
    // Every page id below the total is in exactly one class: tracked, free below the initialised count,
    // or at or above it; and the counters agree.
    void CheckPartition()
    {
        const auto tracked = Tracked();
        const auto free = FreeKeys();
        const uint64_t initialized = allocator->GetInitializedPageCount();
        ASSERT_LE(initialized, total.pages);
        uint64_t locked = 0;
        for (uint64_t id = 0; id < total.pages; ++id)
        {
            const int classes = int(tracked.count(id)) + int(free.count(id)) + int(id >= initialized);
            EXPECT_EQ(classes, 1) << "page " << id;
            locked += tracked.count(id) && tracked.at(id) == 0;
        }
        EXPECT_EQ(tracked.size() + free.size(), initialized);
        EXPECT_EQ(allocator->GetLockedPageCount(), locked);
        EXPECT_EQ(allocator->GetEvictablePageCount(), tracked.size() - locked);
        EXPECT_EQ(allocator->GetFreePageCount(), total.pages - tracked.size());
    }

    TempDir dir;
    BaseStores bases{GetParam(), dir.Path() / "meta"};
    FixedPageCount total;
    ResizeRecorder resize;
    std::unique_ptr<Bookkeeping> books;
    std::unique_ptr<CacheAllocator> allocator;
};

} // namespace

// Random allocations, frees, locks, unlocks, touches, growths and shrinks, each committed or rolled back,
// closes and reopenings, recoveries after an unclean stop: the page classes always partition the pages.
TEST_P(CacheAllocatorTest, ModelOfPageClassesUnderCommitAndRollback)
{
    const uint64_t seed = TestSeed();
    SCOPED_TRACE("VELOR_TEST_SEED=" + std::to_string(seed));
    std::mt19937_64 random(seed);
    auto pick = [&](uint64_t n) { return random() % n; };
    total.pages = 30;
    Make();
    InScope([&] { EXPECT_EQ(allocator->Open(false), CURRENT_CACHE_VERSION); });
    for (int step = 0; step < 800; ++step)
    {
        const auto tracked = Tracked();
        std::vector<uint64_t> used;
        for (const auto& [id, sequence] : tracked)
            used.push_back(id);
        auto some = [&]
        {
            PageDescriptors pages;
            std::set<uint64_t> chosen;
            for (uint64_t i = 0, n = used.empty() ? 0 : pick(4); i < n; ++i)
                chosen.insert(used[pick(used.size())]);
            for (uint64_t id : chosen)
            {
                PageDescriptor page;
                page.pageId = id;
                pages.push_back(page);
            }
            return pages;
        };
        const uint64_t previousTotal = total.pages;
        TransactionScope scope(*books->transaction);
        allocator->RegisterEvictionHandler([&](uint64_t) { return pick(3) != 0; });
        switch (pick(8))
        {
        case 0:
        case 1:
        {
            const uint64_t count = pick(6);
            const PageDescriptors pages = allocator->New(count);
            EXPECT_LE(pages.size(), count);
            std::set<uint64_t> unique;
            for (const PageDescriptor& page : pages)
                unique.insert(page.pageId);
            EXPECT_EQ(unique.size(), pages.size());
            break;
        }
        case 2:
        {
            const PageDescriptors pages = some();
            uint64_t locked = 0;
            for (const PageDescriptor& page : pages)
                locked += tracked.at(page.pageId) == 0;
            EXPECT_EQ(allocator->Delete(pages), locked);
            break;
        }
        case 3:
        {
            const PageDescriptors pages = some();
            uint64_t evictable = 0;
            for (const PageDescriptor& page : pages)
                evictable += tracked.at(page.pageId) != 0;
            EXPECT_EQ(allocator->Lock(pages), evictable);
            break;
        }
        case 4:
        {
            PageDescriptors locked;
            for (const PageDescriptor& page : some())
                if (tracked.at(page.pageId) == 0)
                    locked.push_back(page);
            allocator->Unlock(locked);
            break;
        }
        case 5:
            allocator->Touch(some());
            break;
        case 6:
            total.pages += pick(5);
            break;
        case 7:
        {
            // Shrinking works only when the top pages are free or never initialised, as after a compaction.
            const uint64_t target = total.pages - pick(std::min<uint64_t>(total.pages - 4, 6) + 1);
            const uint64_t top = tracked.empty() ? 0 : tracked.rbegin()->first + 1;
            if (target >= top)
            {
                allocator->Shrink(target);
                total.pages = target;
            }
            break;
        }
        }
        if (pick(4) != 0)
            scope.Commit();
        else
        {
            scope.Rollback();
            total.pages = std::max(total.pages, previousTotal);
        }
        CheckPartition();
        if (HasFailure())
            return;

        if (pick(50) == 0)
        {
            const bool clean = pick(2) == 0;
            if (clean)
                InScope([&] { allocator->Close(); });
            Make();
            InScope(
                [&]
                {
                    if (clean)
                        allocator->Open(false);
                    else
                        allocator->OpenForRecovery();
                });
            CheckPartition();
        }
    }
}

// The allocation order and its edges on a table of situations.
TEST_P(CacheAllocatorTest, AllocationOrderAndEdges)
{
    total.pages = 10;
    Make();
    InScope([&] { allocator->Open(false); });
    // Pages 0..7 in use, then 2 and 5 freed: free keys {2, 5}, initialised 8.
    InScope([&] { allocator->New(8); });
    InScope([&] { allocator->Delete(Pages({2, 5})); });
    EXPECT_EQ(allocator->GetInitializedPageCount(), 8u);
    EXPECT_THAT(Ids(InScope([&] { return allocator->New(4); })), ElementsAre(2, 5, 8, 9));
    EXPECT_EQ(allocator->GetInitializedPageCount(), 10u);
    EXPECT_TRUE(FreeKeys().empty());

    // Nothing free or new is left: eviction gives the least recently used pages the handler releases.
    allocator->RegisterEvictionHandler([](uint64_t page) { return page != 0; });
    EXPECT_THAT(Ids(InScope([&] { return allocator->New(2); })), ElementsAre(1, 3));
    allocator->RegisterEvictionHandler([](uint64_t) { return false; });
    EXPECT_TRUE(InScope([&] { return allocator->New(3); }).empty());
    EXPECT_EQ(ThrownMessage([&] { InScope([&] { allocator->New(11); }); }), "Too many pages requested");
    const int asked = resize.asked;
    EXPECT_TRUE(InScope([&] { return allocator->New(0); }).empty());
    EXPECT_EQ(resize.asked, asked);

    EXPECT_EQ(InScope([&] { return allocator->Lock(Pages({4, 6})); }), 2u);
    EXPECT_EQ(InScope([&] { return allocator->Lock(Pages({4})); }), 0u);
    EXPECT_EQ(InScope([&] { return allocator->Delete(Pages({4, 7})); }), 1u);
    EXPECT_THAT(FreeKeys(), ElementsAre(4, 7));

    // A growth asks the resize helper first and schedules the resize when it says so.
    total.pages = 12;
    resize.expand = true;
    allocator->RegisterEvictionHandler({});
    EXPECT_THAT(Ids(InScope([&] { return allocator->New(3); })), ElementsAre(4, 7, 10));
    EXPECT_EQ(resize.scheduled, 1);

    // Shrinking: only free or never initialised top pages go.
    total.pages = 100;
    InScope([&] { allocator->Shrink(100); });
    InScope([&] { allocator->Delete(Pages({10})); });
    // initialised 11, top used page 9: shrinking to 10 takes the free page 10.
    InScope([&] { allocator->Shrink(10); });
    total.pages = 10;
    EXPECT_EQ(allocator->GetInitializedPageCount(), 10u);
    EXPECT_EQ(ThrownMessage([&] { InScope([&] { allocator->Shrink(9); }); }),
              "There were not enough pages on the free list");
    InScope([&] { allocator->Delete(Pages({3})); });
    EXPECT_EQ(ThrownMessage([&] { InScope([&] { allocator->Shrink(9); }); }),
              "Expected page id is not on the free list");
    EXPECT_EQ(allocator->GetInitializedPageCount(), 10u); // rolled back
    InScope([&] { allocator->Close(); });
    EXPECT_EQ(ThrownMessage([&] { allocator->Shrink(5); }), "Cache allocator not opened.");
}

// A page taken from the free list or newly initialised in one call is never also handed out by that
// call's eviction walk, even when it is the only evictable page the walk can reach.
TEST_P(CacheAllocatorTest, ShortfallEvictionNeverReturnsAPageTakenInTheSameCall)
{
    total.pages = 3;
    Make();
    InScope([&] { allocator->Open(false); });
    EXPECT_THAT(Ids(InScope([&] { return allocator->New(1); })), ElementsAre(0));
    EXPECT_EQ(InScope([&] { return allocator->Lock(Pages({0})); }), 1u);
    // Pages 1 and 2 are new; page 0 is locked, so nothing may be evicted for the third.
    EXPECT_THAT(Ids(InScope([&] { return allocator->New(3); })), ElementsAre(1, 2));
    // Now 1 and 2 are evictable: a new call evicts the older of them and no page twice.
    EXPECT_THAT(Ids(InScope([&] { return allocator->New(1); })), ElementsAre(1));
    EXPECT_EQ(allocator->GetLockedPageCount(), 1u);
    EXPECT_EQ(allocator->GetEvictablePageCount(), 2u);
}

// Opening: a new bookkeeping forces a reset, an empty version record reads as 1, a second open is
// refused, totals beyond the page count are refused and a recovery repairs them.
TEST_P(CacheAllocatorTest, OpenVersionsAndRecovery)
{
    total.pages = 10;
    Make();
    InScope([&] { EXPECT_EQ(allocator->Open(false), CURRENT_CACHE_VERSION); });
    EXPECT_EQ(ThrownMessage([&] { InScope([&] { allocator->Open(false); }); }),
              "The cache allocator is already opened.");
    InScope([&] { allocator->New(6); });
    InScope([&] { allocator->Close(); });

    // The page count fell below the pages in use (the file was cut): the stored totals are refused, the
    // recovery drops what lies beyond the file.
    total.pages = 4;
    Make();
    EXPECT_EQ(ThrownMessage([&] { InScope([&] { allocator->Open(false); }); }),
              "Inconsistent numbers of total, free, locked and evictable pages");
    Make();
    InScope([&] { allocator->OpenForRecovery(); });
    EXPECT_THAT(Tracked(), ElementsAre(std::pair<const uint64_t, uint64_t>{0, 1}, ::testing::Key(1), ::testing::Key(2),
                                       ::testing::Key(3)));
    CheckPartition();

    // The recovery's page check: free pages and lock states that disagree are refused.
    InScope([&] { allocator->Delete(Pages({1})); });
    InScope([&] { allocator->Lock(Pages({2})); });
    Make();
    CacheStorePageCheckFunction check;
    InScope([&] { check = allocator->OpenForRecovery().second; });
    PageDescriptor page;
    page.pageId = 1;
    EXPECT_FALSE(check(page, false)); // free
    page.pageId = 2;
    EXPECT_FALSE(check(page, false)); // locked but clean
    EXPECT_TRUE(check(page, true));
    page.pageId = 3;
    EXPECT_FALSE(check(page, true)); // dirty but evictable
    page.pinned = true;
    EXPECT_FALSE(check(page, false)); // pinned but evictable
    page.pinned = false;
    EXPECT_TRUE(check(page, false));

    // An empty version record reads as version 1.
    InScope([&] { allocator->Close(); });
    InScope([&] { books->store->Put(Tuple::Make("MA", uint8_t(0)).ToMemRange(), MemRange()); });
    Make();
    InScope([&] { EXPECT_EQ(allocator->Open(false), 1u); });
}

INSTANTIATE_TEST_SUITE_P(Engines, CacheAllocatorTest, ::testing::Values(Engine::Memory, Engine::Lmdb), EngineName);
