#include <map>
#include <random>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BlockStore/Cache/CacheKv.h"
#include "BlockStore/Cache/CacheMapper.h"
#include "BlockStore/Cache/CacheObserver.h"
#include "BlockStore/Cache/InvalidationKvHelper.h"
#include "BlockStore/Cache/MapperKvHelper.h"
#include "BlockStore/Cache/TransactionScope.h"
#include "CacheTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;
using namespace CacheTest;
using Layout = MapperKvHelper::PageLayout;
using Physical = MapperKvHelper::PhysicalLayout;
using Dirty = MapperKvHelper::Dirty;
using ::testing::ElementsAre;

namespace
{

// Records which files the mapper reports dirty and clean.
struct ObserverRecorder : CacheObserver
{
    std::vector<std::string> events;
    void OnFileBecameDirty(const FileId& file) override { events.push_back("dirty " + ToString(file)); }
    void OnFileBecameClean(const FileId& file) override { events.push_back("clean " + ToString(file)); }
};

FileId File(uint64_t n)
{
    return FileId(Version(NodeId{2}, n));
}

PageDescriptor Page(const ExtendedObjectId& id, uint32_t block, uint64_t pageId, uint32_t bytes)
{
    PageDescriptor page;
    page.objectId = id;
    page.blockId = block;
    page.pageId = pageId;
    page.storedBytes = bytes;
    page.checksum = "c" + std::to_string(pageId);
    page.version = Version(NodeId{1}, block + 1);
    return page;
}

// The invariants over the stored records: layouts agree both ways, dirty pages have all three records
// with one time, and the totals are the sums they stand for.
void CheckInvariants(KeyStore& store, const CacheMapper& mapper)
{
    int64_t cached = 0, dirtyBytes = 0;
    uint64_t pinned = 0;
    std::set<uint64_t> physical;
    for (auto it = store.GetIterator(Physical::Range(), nullptr); it->IsValid(); it->MoveNext())
    {
        const PageDescriptor page = Physical::ParseKeyValue(ConstTuple(it->GetKey()), ConstTuple(it->GetValue()));
        physical.insert(page.pageId);
        PageDescriptor merged = page;
        Layout::ParseValue(GetTuple(&store, Layout::MakeKey(page.objectId, page.blockId)), &merged);
        EXPECT_NO_THROW(CheckEqualPages(merged, page));
        EXPECT_EQ(merged.pinned, page.pinned);
        cached += page.storedBytes == PageDescriptor::UNSET_BYTES ? 0 : page.storedBytes;
        pinned += page.pinned;
        const uint64_t time = Dirty::GetModTime(&store, page.pageId);
        if (time != 0)
        {
            dirtyBytes += page.storedBytes == PageDescriptor::UNSET_BYTES ? 0 : page.storedBytes;
            EXPECT_TRUE(CacheKv::Exists(&store, Dirty::MakeTimeKey(time, page.pageId)));
            EXPECT_TRUE(CacheKv::Exists(&store, Dirty::MakeObjectKey(page.objectId.fileId, time, page.pageId)));
        }
    }
    size_t layouts = 0;
    for (const KeyRange& range : {Layout::LiveRange(), Layout::SnapshotRange()})
        for (auto it = store.GetIterator(range, nullptr); it->IsValid(); it->MoveNext())
            ++layouts;
    EXPECT_EQ(layouts, physical.size());
    size_t byTime = 0, byObject = 0;
    for (auto it = store.GetIterator(Dirty::RangeByTime(), nullptr); it->IsValid(); it->MoveNext())
        ++byTime;
    for (auto it = store.GetIterator(Dirty::RangeByObject(), nullptr); it->IsValid(); it->MoveNext())
        ++byObject;
    size_t byPage = 0;
    for (auto it = store.GetIterator(Dirty::RangeByPage(), nullptr); it->IsValid(); it->MoveNext())
    {
        ++byPage;
        EXPECT_TRUE(physical.count(Dirty::PageId(ConstTuple(it->GetKey()))));
    }
    EXPECT_EQ(byTime, byPage);
    EXPECT_EQ(byObject, byPage);
    EXPECT_EQ(mapper.GetCachedBytes(), cached);
    EXPECT_EQ(mapper.GetDirtyBytes(), dirtyBytes);
    EXPECT_EQ(mapper.GetPinnedPages(), pinned);
}

class CacheMapperTest : public ::testing::TestWithParam<Engine>
{
protected:
    void Make()
    {
        mapper.reset();
        books = std::make_unique<Bookkeeping>(bases.Factory());
        mapper = std::make_unique<CacheMapper>(CacheMapperParams{books->store, books->transaction, &observer});
    }
    template <class F> void InScope(F&& f)
    {
        TransactionScope scope(*books->transaction);
        f();
        scope.Commit();
    }

    TempDir dir;
    BaseStores bases{GetParam(), dir.Path() / "meta"};
    ObserverRecorder observer;
    std::unique_ptr<Bookkeeping> books;
    std::unique_ptr<CacheMapper> mapper;
};

} // namespace

// Random mapping, sizing, dirtying, cleaning, pinning, unpinning and unmapping, each committed or rolled
// back, against a model of the pages; clean and unclean reopenings on the way. The invariants hold after
// every step, and a recovery recomputes the totals the mapper had.
TEST_P(CacheMapperTest, ModelOfPagesUnderCommitRollbackAndRecovery)
{
    const uint64_t seed = TestSeed();
    SCOPED_TRACE("VELOR_TEST_SEED=" + std::to_string(seed));
    std::mt19937_64 random(seed);
    auto pick = [&](uint64_t n) { return random() % n; };
    Make();
    InScope([&] { mapper->Open(false, CURRENT_CACHE_VERSION); });
    std::map<uint64_t, PageDescriptor> committed; // page id -> page with its dirty time
    uint64_t lastTime = 0;
    for (int step = 0; step < 1200; ++step)
    {
        std::map<uint64_t, PageDescriptor> model = committed;
        const ExtendedObjectId id(File(pick(3) + 1), pick(4) == 0 ? 5 : LIVE_SNAPSHOT_ID);
        TransactionScope scope(*books->transaction);
        std::vector<PageDescriptor> mine;
        for (const auto& [pageId, page] : model)
            if (page.objectId == id)
                mine.push_back(page);
        auto any = [&]() -> PageDescriptor* { return mine.empty() ? nullptr : &mine[pick(mine.size())]; };
        switch (pick(9))
        {
        case 0:
        case 1:
        {
            // Map a new block into a free page, its size unknown until it is stored.
            const uint32_t block = static_cast<uint32_t>(pick(8));
            uint64_t pageId = pick(64);
            bool taken = model.count(pageId) > 0;
            for (const PageDescriptor& page : mine)
                taken = taken || page.blockId == block;
            if (taken)
                break;
            const PageDescriptor page = Page(id, block, pageId, PageDescriptor::UNSET_BYTES);
            mapper->MapPages(id, {page});
            model[pageId] = page;
            break;
        }
        case 2:
            if (PageDescriptor* page = any())
            {
                PageDescriptor sized = *page;
                sized.storedBytes = 1024 + static_cast<uint32_t>(pick(4096));
                sized.pinned = pick(2) == 0; // ignored: the stored flag stays
                mapper->UpdateStoredSize(id, {sized});
                model[page->pageId].storedBytes = sized.storedBytes;
            }
            break;
        case 3:
        case 4:
            // Only stored pages are written to: a dirty page always has its size.
            if (PageDescriptor* page = any(); page && page->storedBytes != PageDescriptor::UNSET_BYTES)
            {
                PageDescriptor dirty = mapper->LookupPage(page->pageId);
                dirty.modTime = mapper->NextModTime();
                EXPECT_GT(dirty.modTime, lastTime);
                lastTime = dirty.modTime;
                EXPECT_EQ(mapper->MarkPagesDirty({dirty}), page->modTime == 0 ? 1u : 0u);
                model[page->pageId].modTime = dirty.modTime;
            }
            break;
        case 5:
            if (PageDescriptor* page = any(); page && page->modTime != 0)
            {
                PageDescriptor clean = mapper->LookupPage(page->pageId);
                clean.modTime = page->modTime;
                mapper->MarkPagesClean({clean});
                model[page->pageId].modTime = 0;
            }
            break;
        case 6:
            if (PageDescriptor* page = any())
            {
                EXPECT_EQ(mapper->PinPages({mapper->LookupPage(page->pageId)}), page->pinned ? 0u : 1u);
                model[page->pageId].pinned = true;
            }
            break;
        case 7:
            if (pick(2) == 0)
            {
                mapper->UnpinPages(id.fileId, nullptr);
                for (auto& [pageId, page] : model)
                    if (page.objectId.fileId == id.fileId && page.objectId.IsLive())
                        page.pinned = false;
            }
            else
            {
                EXPECT_EQ(mapper->GetPinnedPages(id),
                          static_cast<uint64_t>(std::count_if(mine.begin(), mine.end(),
                                                              [](const PageDescriptor& p) { return p.pinned; })));
            }
            break;
        case 8:
        {
            const uint32_t first = static_cast<uint32_t>(pick(8));
            const BlockInterval blocks(first, first + static_cast<uint32_t>(pick(4)));
            std::vector<uint64_t> unmapped;
            mapper->TryUnmapPages(id, blocks,
                                  [&](const PageDescriptor& page)
                                  {
                                      if (pick(3) == 0)
                                          return false;
                                      unmapped.push_back(page.pageId);
                                      return true;
                                  });
            for (uint64_t pageId : unmapped)
            {
                EXPECT_TRUE(blocks.Contains(model.at(pageId).blockId));
                model.erase(pageId);
            }
            break;
        }
        }
        if (pick(4) != 0)
        {
            scope.Commit();
            committed = model;
        }
        else
            scope.Rollback();

        for (const auto& [pageId, page] : committed)
        {
            const PageDescriptor stored = mapper->LookupPage(pageId);
            PageDescriptor expected = page;
            expected.modTime = 0;
            EXPECT_EQ(stored, expected) << "page " << pageId;
            EXPECT_EQ(mapper->GetPageModTime(pageId), page.modTime) << "page " << pageId;
        }
        CheckInvariants(*books->store, *mapper);
        if (HasFailure())
            return;

        if (pick(80) == 0)
        {
            const int64_t cached = mapper->GetCachedBytes(), dirty = mapper->GetDirtyBytes();
            const uint64_t pinned = mapper->GetPinnedPages();
            const bool clean = pick(2) == 0;
            if (clean)
                InScope([&] { mapper->Close(); });
            Make();
            LogCapture log("DataCache.PageMapper", LogLevel::Warning);
            InScope([&] { mapper->OpenForRecovery(CURRENT_CACHE_VERSION); });
            EXPECT_EQ(log.Count("Mapper ReOpen failed. Doing a thorough recovery."), clean ? 0u : 1u);
            // Sizes not yet stored count fully in a recomputation; the engine's recovery drops such pages.
            int64_t unknown = 0;
            for (const auto& [pageId, page] : committed)
                unknown += page.storedBytes == PageDescriptor::UNSET_BYTES ? PageDescriptor::UNSET_BYTES : 0;
            EXPECT_EQ(mapper->GetCachedBytes(), cached + (clean ? 0 : unknown));
            EXPECT_EQ(mapper->GetDirtyBytes(), dirty);
            EXPECT_EQ(mapper->GetPinnedPages(), pinned);
            if (!clean)
            {
                // As the engine's recovery does: pages whose size was never stored go, and take off what
                // the recomputation counted for them.
                for (auto& [pageId, page] : committed)
                    if (page.storedBytes == PageDescriptor::UNSET_BYTES)
                        InScope([&] { mapper->RemoveInconsistentPage(mapper->LookupPage(pageId)); });
                std::erase_if(committed, [](const auto& entry)
                              { return entry.second.storedBytes == PageDescriptor::UNSET_BYTES; });
            }
            // New times pass every stored one (times handed out but never stored need not be passed).
            uint64_t stored = 0;
            for (const auto& [pageId, page] : committed)
                stored = std::max(stored, page.modTime);
            lastTime = mapper->NextModTime();
            EXPECT_GT(lastTime, stored);
            CheckInvariants(*books->store, *mapper);
        }
    }
}

// Dirty walks: by page, by time and by file, from a position and before an end; the observer hears of a
// file's first dirty page and of its last one going.
TEST_P(CacheMapperTest, DirtyWalksAndObserver)
{
    Make();
    InScope([&] { mapper->Open(false, CURRENT_CACHE_VERSION); });
    const ExtendedObjectId f(File(1)), g(File(2));
    std::vector<PageDescriptor> pages;
    InScope(
        [&]
        {
            for (uint32_t i = 0; i < 6; ++i)
            {
                PageDescriptor page = Page(i % 2 ? g : f, i, 10 + i, PageDescriptor::UNSET_BYTES);
                mapper->MapPages(page.objectId, {page});
                page.storedBytes = 4096;
                mapper->UpdateStoredSize(page.objectId, {page});
                page.modTime = 100 + (5 - i); // page 15 is the oldest
                pages.push_back(page);
            }
            EXPECT_EQ(mapper->MarkPagesDirty(pages), 6u);
        });
    EXPECT_THAT(observer.events, ElementsAre("dirty " + ToString(File(1)), "dirty " + ToString(File(2))));
    EXPECT_EQ(mapper->GetDirtyBytes(), 6 * 4096);

    auto collect = [&](auto walk)
    {
        std::vector<uint64_t> ids;
        walk(
            [&](PageDescriptor page)
            {
                ids.push_back(page.pageId);
                return ids.size() < 4;
            });
        return ids;
    };
    EXPECT_THAT(collect([&](auto v) { mapper->TraverseDirtyPages(v, 11, 14); }), ElementsAre(11, 12, 13));
    EXPECT_TRUE(collect([&](auto v) { mapper->TraverseDirtyPages(v, 12, 12); }).empty());
    EXPECT_THAT(collect([&](auto v) { mapper->TraverseDirtyPagesByTime(v, 0, 0, UINT64_MAX); }),
                ElementsAre(15, 14, 13, 12)); // stops after four
    EXPECT_THAT(collect([&](auto v) { mapper->TraverseDirtyPagesByTime(v, 101, 14, 104); }), ElementsAre(14, 13, 12));
    EXPECT_TRUE(collect([&](auto v) { mapper->TraverseDirtyPagesByTime(v, 0, 0, 0); }).empty());
    EXPECT_THAT(collect([&](auto v) { mapper->TraverseDirtyPagesByObject(v, File(2), 0, 0, 104); }),
                ElementsAre(15, 13));
    EXPECT_EQ(mapper->GetLastDirtyPage(File(1)).pageId, 10u);
    EXPECT_EQ(mapper->GetLastDirtyPage(File(3)).pageId, PageDescriptor::UNSET_PAGE);
    std::vector<uint64_t> latest;
    mapper->TraverseDirtyObjects([&](const PageDescriptor& page) { latest.push_back(page.pageId); });
    EXPECT_THAT(latest, ElementsAre(10, 11));

    std::vector<std::vector<uint64_t>> cleared;
    mapper->RegisterClearDirtyHandler([&](const std::vector<uint64_t>& ids) { cleared.push_back(ids); });
    observer.events.clear();
    InScope([&] { mapper->MarkPagesClean({pages[1], pages[3]}); });
    EXPECT_TRUE(observer.events.empty());
    InScope([&] { mapper->MarkPagesClean({pages[5]}); });
    EXPECT_THAT(observer.events, ElementsAre("clean " + ToString(File(2))));
    EXPECT_THAT(cleared, ElementsAre(ElementsAre(11), ElementsAre(13), ElementsAre(15)));
    EXPECT_EQ(mapper->GetDirtyBytes(), 3 * 4096);

    // Unmapping an interval without pages still tells the handler, with nothing.
    cleared.clear();
    InScope([&] { mapper->TryUnmapPages(g, {20, 30}, [](const PageDescriptor&) { return true; }); });
    EXPECT_THAT(cleared, ElementsAre(ElementsAre()));
}

// Unmapping whole stretches: every evictable page, and the top of the file down to the highest dirty page.
TEST_P(CacheMapperTest, UnmapAllEvictableAndSections)
{
    struct Case
    {
        std::string name;
        std::vector<uint64_t> mapped, dirty, pinned;
        uint64_t length;
        CacheMapperBase::TryUnmapResult result;
        std::vector<uint64_t> left;
    };
    const std::vector<Case> cases = {
        {"clean top", {95, 99, 100}, {}, {}, 3, {3, 0, PageDescriptor::UNSET_PAGE}, {95}},
        {"dirty below the top", {95, 99, 100}, {99}, {}, 3, {1, 0, 99}, {95, 99}},
        {"nothing asked", {95, 99, 100}, {}, {}, 0, {0, 0, PageDescriptor::UNSET_PAGE}, {95, 99, 100}},
        {"pins dropped", {98, 99, 100}, {}, {99}, 2, {2, 1, PageDescriptor::UNSET_PAGE}, {98}},
        {"runs out", {1, 2}, {}, {}, 10, {3, 0, PageDescriptor::UNSET_PAGE}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir folder;
        BaseStores fresh(GetParam(), folder.Path() / "meta");
        books = std::make_unique<Bookkeeping>(fresh.Factory());
        mapper = std::make_unique<CacheMapper>(CacheMapperParams{books->store, books->transaction, &observer});
        InScope(
            [&]
            {
                mapper->Open(false, CURRENT_CACHE_VERSION);
                uint32_t block = 0;
                for (uint64_t pageId : c.mapped)
                {
                    PageDescriptor page = Page(ExtendedObjectId(File(1)), block++, pageId, PageDescriptor::UNSET_BYTES);
                    mapper->MapPages(page.objectId, {page});
                    page.storedBytes = 100;
                    mapper->UpdateStoredSize(page.objectId, {page});
                    if (std::count(c.pinned.begin(), c.pinned.end(), pageId))
                        mapper->PinPages({page});
                    if (std::count(c.dirty.begin(), c.dirty.end(), pageId))
                    {
                        page.modTime = mapper->NextModTime();
                        mapper->MarkPagesDirty({page});
                    }
                }
            });
        CacheMapperBase::TryUnmapResult result;
        InScope([&] { result = mapper->TryUnmapSection(c.length, [](const PageDescriptor&) { return true; }); });
        EXPECT_EQ(result, c.result);
        std::vector<uint64_t> left;
        for (uint64_t pageId : c.mapped)
            if (mapper->LookupPage(pageId).pageId != PageDescriptor::UNSET_PAGE)
                left.push_back(pageId);
        EXPECT_EQ(left, c.left);
        CheckInvariants(*books->store, *mapper);

        // Whatever is left: every evictable page goes, dirty and pinned ones stay.
        uint64_t unmapped = 0;
        InScope([&] { unmapped = mapper->UnmapAllEvictable([](const PageDescriptor&) { return true; }); });
        for (uint64_t pageId : left)
        {
            const bool keep = std::count(c.dirty.begin(), c.dirty.end(), pageId) ||
                              std::count(c.pinned.begin(), c.pinned.end(), pageId);
            EXPECT_EQ(mapper->LookupPage(pageId).pageId != PageDescriptor::UNSET_PAGE, keep) << pageId;
            unmapped -= keep ? 0 : 1;
        }
        EXPECT_EQ(unmapped, 0u);
        CheckInvariants(*books->store, *mapper);
    }
}

// Unpinning in batches: each call starts again at the marker's page and every page is unpinned once.
TEST_P(CacheMapperTest, UnpinAllPagesInBatches)
{
    Make();
    InScope(
        [&]
        {
            mapper->Open(false, CURRENT_CACHE_VERSION);
            for (uint32_t i = 0; i < 25; ++i)
            {
                const PageDescriptor page = Page(ExtendedObjectId(File(1 + i / 10)), i % 10, i, 10);
                mapper->MapPages(page.objectId, {page});
                mapper->PinPages({page});
            }
            const PageDescriptor snapshot = Page(ExtendedObjectId(File(1), 4), 0, 99, 10);
            mapper->MapPages(snapshot.objectId, {snapshot});
            mapper->PinPages({snapshot});
        });
    CacheMapperBase::UnpinProgressMarker marker;
    std::vector<uint64_t> counts;
    std::multiset<uint64_t> unpinned;
    for (int call = 0; call < 3; ++call)
        InScope(
            [&]
            {
                counts.push_back(mapper->UnpinAllPages(
                    &marker, 10, [&](const PageDescriptor& page, bool) { unpinned.insert(page.pageId); }));
            });
    EXPECT_THAT(counts, ElementsAre(11, 11, 7));
    EXPECT_EQ(unpinned.size(), 25u);
    EXPECT_EQ(std::set<uint64_t>(unpinned.begin(), unpinned.end()).size(), 25u);
    EXPECT_EQ(mapper->GetPinnedPages(), 1u); // the snapshot's page is not live
}

// What a recovery refuses, and what it keeps of the time source: above every stored dirty time and every
// pending invalidation time, so times keep increasing after the clock restarted lower.
TEST_P(CacheMapperTest, RecoveryRefusalsAndTimesAboveEveryStoredOne)
{
    struct Case
    {
        std::string name;
        std::function<void(KeyStore*)> damage;
        std::string error;
    };
    const PageDescriptor page = Page(ExtendedObjectId(File(1)), 3, 7, 512);
    const std::vector<Case> cases = {
        {"missing physical", [&](KeyStore* s) { CacheKv::Delete(s, Physical::MakeKey(7)); },
         "Mapper found inconsistency between physical and page layouts. "},
        {"missing layout", [&](KeyStore* s) { CacheKv::Delete(s, Layout::MakeKey(page.objectId, 3)); },
         "Key not found"},
        {"missing time record", [&](KeyStore* s) { CacheKv::Delete(s, Dirty::MakeTimeKey(1000, 7)); },
         "Mapper hit bad dirty page metadata"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir folder;
        BaseStores fresh(GetParam(), folder.Path() / "meta");
        books = std::make_unique<Bookkeeping>(fresh.Factory());
        mapper = std::make_unique<CacheMapper>(CacheMapperParams{books->store, books->transaction, &observer});
        InScope(
            [&]
            {
                mapper->Open(false, CURRENT_CACHE_VERSION);
                PageDescriptor unsized = page;
                unsized.storedBytes = PageDescriptor::UNSET_BYTES;
                mapper->MapPages(page.objectId, {unsized});
                mapper->UpdateStoredSize(page.objectId, {page});
                PageDescriptor dirty = page;
                dirty.modTime = 1000;
                mapper->MarkPagesDirty({dirty});
                c.damage(books->store.get());
            });
        mapper = std::make_unique<CacheMapper>(CacheMapperParams{books->store, books->transaction, &observer});
        // The engines word their not-found error with or without a period.
        EXPECT_THAT(ThrownMessage([&] { InScope([&] { mapper->OpenForRecovery(CURRENT_CACHE_VERSION); }); }),
                    ::testing::StartsWith(c.error));
    }

    // Times far above this clock, as an earlier run before a reboot left them.
    Make();
    const uint64_t high = uint64_t(1) << 62;
    InScope(
        [&]
        {
            mapper->Open(false, CURRENT_CACHE_VERSION);
            mapper->MapPages(page.objectId, {page});
            PageDescriptor dirty = page;
            dirty.modTime = high;
            mapper->MarkPagesDirty({dirty});
            CacheKv::Put(books->store.get(), InvalidationKvHelper::ByTime::MakeKey(high + 50),
                         InvalidationKvHelper::ByTime::MakeValue(File(9)));
            mapper->Close();
        });
    for (bool clean : {true, false})
    {
        SCOPED_TRACE(clean ? "clean" : "recovered");
        Make();
        InScope(
            [&]
            {
                if (clean)
                    mapper->Open(false, CURRENT_CACHE_VERSION);
                else
                {
                    mapper->OpenForRecovery(CURRENT_CACHE_VERSION);
                    mapper->RemoveInconsistentPage(mapper->LookupPage(7));
                }
            });
        EXPECT_GT(mapper->NextModTime(), high + 50);
    }

    // The consistency walk hands over a dirty page without its object record, without asking the check.
    Make();
    InScope(
        [&]
        {
            mapper->OpenForRecovery(CURRENT_CACHE_VERSION);
            PageDescriptor other = Page(ExtendedObjectId(File(2)), 1, 8, PageDescriptor::UNSET_BYTES);
            mapper->MapPages(other.objectId, {other});
            other.storedBytes = 64;
            mapper->UpdateStoredSize(other.objectId, {other});
            other.modTime = mapper->NextModTime();
            mapper->MarkPagesDirty({other});
            CacheKv::Delete(books->store.get(), Dirty::MakeObjectKey(File(2), other.modTime, 8));
        });
    std::vector<uint64_t> checked, inconsistent;
    InScope(
        [&]
        {
            mapper->EnsureConsistency(
                [&](const PageDescriptor& p, bool)
                {
                    checked.push_back(p.pageId);
                    return true;
                },
                [&](const PageDescriptor& p)
                {
                    inconsistent.push_back(p.pageId);
                    mapper->RemoveInconsistentPage(p);
                });
        });
    EXPECT_TRUE(checked.empty());
    EXPECT_THAT(inconsistent, ElementsAre(8));
    EXPECT_EQ(mapper->LookupPage(8).pageId, PageDescriptor::UNSET_PAGE);
}

// The consistency walk after a recovery sees what its observer and its check change: a page whose records
// were damaged while an earlier page was removed is handed over too, and one the check repaired is not.
TEST_P(CacheMapperTest, ConsistencyWalkSeesWhatItsObserverAndCheckChange)
{
    Make();
    std::vector<PageDescriptor> pages;
    InScope(
        [&]
        {
            mapper->Open(false, CURRENT_CACHE_VERSION);
            for (uint64_t id : {3, 5, 8, 9})
            {
                PageDescriptor page = Page(ExtendedObjectId(File(id)), 1, id, 64);
                mapper->MapPages(page.objectId, {page});
                page.modTime = mapper->NextModTime();
                mapper->MarkPagesDirty({page});
                pages.push_back(page);
            }
        });
    mapper = std::make_unique<CacheMapper>(CacheMapperParams{books->store, books->transaction, &observer});
    InScope(
        [&]
        {
            mapper->OpenForRecovery(CURRENT_CACHE_VERSION);
            CacheKv::Delete(books->store.get(), Dirty::MakeObjectKey(File(3), pages[0].modTime, 3));
        });
    std::vector<uint64_t> checked, inconsistent;
    InScope(
        [&]
        {
            mapper->EnsureConsistency(
                [&](const PageDescriptor& p, bool)
                {
                    checked.push_back(p.pageId);
                    // Page 5's check takes page 9's time record away.
                    if (p.pageId == 5)
                        CacheKv::Delete(books->store.get(), Dirty::MakeTimeKey(pages[3].modTime, 9));
                    return true;
                },
                [&](const PageDescriptor& p)
                {
                    inconsistent.push_back(p.pageId);
                    mapper->RemoveInconsistentPage(p);
                    // Removing page 3 damages page 8.
                    if (p.pageId == 3)
                        CacheKv::Delete(books->store.get(), Dirty::MakeTimeKey(pages[2].modTime, 8));
                });
        });
    EXPECT_THAT(checked, ElementsAre(5));
    EXPECT_THAT(inconsistent, ElementsAre(3, 8, 9));
}

TEST(ModTimeProviderTest, TimesIncreaseWhateverTheClockDoes)
{
    std::vector<uint64_t> readings = {50, 50, 40, 200, 10};
    size_t next = 0;
    ModTimeProvider provider(100, [&] { return readings[std::min(next++, readings.size() - 1)]; });
    // Start 100 over a first reading of 50: offset 50.
    std::vector<uint64_t> times;
    for (int i = 0; i < 4; ++i)
        times.push_back(provider.NextModTime());
    EXPECT_THAT(times, ElementsAre(101, 102, 250, 251));
    EXPECT_THROW(ModTimeProvider(0, {}), std::bad_function_call);
}

INSTANTIATE_TEST_SUITE_P(Engines, CacheMapperTest, ::testing::Values(Engine::Memory, Engine::Lmdb), EngineName);
