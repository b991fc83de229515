#include <map>
#include <random>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BlockStore/Cache/CacheKv.h"
#include "BlockStore/Cache/LRUEviction.h"
#include "BlockStore/Cache/LRUEvictionKvHelper.h"
#include "BlockStore/Cache/TransactionScope.h"
#include "CacheTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;
using namespace CacheTest;
using Kv = LRUEvictionKvHelper;
using ::testing::ElementsAre;

namespace
{

// The order as a plain model: page -> sequence (0 = locked).
struct OrderModel
{
    std::map<uint64_t, uint64_t> pages;
    uint64_t last = 0;

    void Add(uint64_t page) { pages[page] = ++last; }
    void Touch(uint64_t page)
    {
        if (pages[page] != 0)
            pages[page] = ++last;
    }
    std::vector<uint64_t> ByAge() const
    {
        std::map<uint64_t, uint64_t> bySequence;
        for (const auto& [page, sequence] : pages)
            if (sequence != 0)
                bySequence[sequence] = page;
        std::vector<uint64_t> order;
        for (const auto& [sequence, page] : bySequence)
            order.push_back(page);
        return order;
    }
    uint64_t Locked() const
    {
        uint64_t n = 0;
        for (const auto& [page, sequence] : pages)
            n += sequence == 0;
        return n;
    }
};

// The stored order read back: "S" page -> sequence and "P" sequence -> page.
struct StoredOrder
{
    std::map<uint64_t, uint64_t> tracked;
    std::map<uint64_t, uint64_t> sequences;
};

StoredOrder ReadOrder(KeyStore& store)
{
    StoredOrder order;
    for (auto it = store.GetIterator(Kv::TrackedPages(), nullptr); it->IsValid(); it->MoveNext())
        order.tracked[Kv::TrackedPageId(ConstTuple(it->GetKey()))] = CacheKv::ParseRaw(it->GetValue());
    // A damaged value shorter than 8 bytes reads as no page.
    auto parse = [](MemRange value)
    { return value.Size() < 8 ? PageDescriptor::UNSET_PAGE : CacheKv::ParseRaw(value); };
    for (auto it = store.GetIterator(Kv::EvictablePagesBySequence(), nullptr); it->IsValid(); it->MoveNext())
        order.sequences[Kv::SequenceNumber(ConstTuple(it->GetKey()))] = parse(it->GetValue());
    return order;
}

// The invariants of the order: the maps name each other, the counters count them, the last sequence is
// at least every stored one.
void CheckInvariants(KeyStore& store, const LRUEviction& eviction)
{
    const StoredOrder order = ReadOrder(store);
    uint64_t locked = 0, evictable = 0;
    for (const auto& [page, sequence] : order.tracked)
    {
        if (sequence == 0)
            ++locked;
        else
        {
            ++evictable;
            ASSERT_TRUE(order.sequences.count(sequence)) << "page " << page;
            EXPECT_EQ(order.sequences.at(sequence), page);
        }
    }
    for (const auto& [sequence, page] : order.sequences)
    {
        ASSERT_TRUE(order.tracked.count(page)) << "sequence " << sequence;
        EXPECT_EQ(order.tracked.at(page), sequence);
        EXPECT_LE(sequence, eviction.GetLastUsedSequence());
    }
    EXPECT_EQ(eviction.GetLockedPageCount(), locked);
    EXPECT_EQ(eviction.GetEvictableCount(), evictable);
}

class LRUEvictionTest : public ::testing::TestWithParam<Engine>
{
protected:
    void Reopen()
    {
        eviction.reset();
        books = std::make_unique<Bookkeeping>(bases.Factory());
        eviction = std::make_unique<LRUEviction>(books->store, books->transaction);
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

    TempDir dir;
    BaseStores bases{GetParam(), dir.Path() / "meta"};
    std::unique_ptr<Bookkeeping> books = std::make_unique<Bookkeeping>(bases.Factory());
    std::unique_ptr<LRUEviction> eviction = std::make_unique<LRUEviction>(books->store, books->transaction);
};

} // namespace

// Random operations, each committed or rolled back, against the model; closes and reopens on the way.
// After every step the stored order, the counters and the model agree.
TEST_P(LRUEvictionTest, ModelOfEveryOperationUnderCommitAndRollback)
{
    const uint64_t seed = TestSeed();
    SCOPED_TRACE("VELOR_TEST_SEED=" + std::to_string(seed));
    std::mt19937_64 random(seed);
    auto pick = [&](uint64_t n) { return random() % n; };
    InScope([&] { eviction->Open(true); });
    OrderModel committed;

    for (int step = 0; step < 1500; ++step)
    {
        OrderModel model = committed;
        std::set<uint64_t> refused;
        for (int i = 0; i < 3; ++i)
            refused.insert(pick(40));
        eviction->RegisterEvictionHandler([&](uint64_t page) { return !refused.count(page); });
        const bool commit = pick(4) != 0;
        TransactionScope scope(*books->transaction);
        const uint64_t page = pick(40);
        const bool tracked = model.pages.count(page) > 0;
        switch (pick(7))
        {
        case 0:
        case 1:
            if (!tracked)
            {
                eviction->AddPage(page);
                model.Add(page);
            }
            break;
        case 2:
            if (tracked)
            {
                EXPECT_EQ(eviction->IsEvictable(page), model.pages[page] != 0);
                eviction->TouchPage(page);
                model.Touch(page);
            }
            break;
        case 3:
            if (tracked)
            {
                EXPECT_EQ(eviction->LockPage(page), model.pages[page] != 0);
                model.pages[page] = 0;
            }
            break;
        case 4:
            if (tracked && model.pages[page] == 0)
            {
                eviction->UnlockPage(page);
                model.Add(page);
            }
            break;
        case 5:
            if (tracked)
            {
                EXPECT_EQ(eviction->RemovePage(page), model.pages[page] != 0);
                EXPECT_THROW(eviction->IsEvictable(page), std::out_of_range); // no longer tracked
                model.pages.erase(page);
            }
            break;
        case 6:
        {
            const uint64_t count = pick(5);
            std::vector<uint64_t> expected, visited;
            for (uint64_t candidate : model.ByAge())
            {
                if (expected.size() == count)
                    break;
                visited.push_back(candidate);
                if (!refused.count(candidate))
                    expected.push_back(candidate);
            }
            for (uint64_t candidate : visited)
                model.Touch(candidate);
            std::vector<uint64_t> got;
            for (const PageDescriptor& evicted : eviction->EvictPages(count))
            {
                got.push_back(evicted.pageId);
                EXPECT_TRUE(evicted.objectId.IsNil());
                EXPECT_EQ(evicted.blockId, PageDescriptor::UNSET_BLOCK);
            }
            EXPECT_EQ(got, expected);
            break;
        }
        }
        if (commit)
        {
            scope.Commit();
            committed = model;
        }
        else
            scope.Rollback();

        const StoredOrder order = ReadOrder(*books->store);
        EXPECT_EQ(order.tracked, committed.pages) << "step " << step;
        EXPECT_EQ(eviction->GetLastUsedSequence(), committed.last);
        EXPECT_EQ(eviction->GetLockedPageCount(), committed.Locked());
        EXPECT_EQ(eviction->GetLastUsedPageId(),
                  committed.pages.empty() ? PageDescriptor::UNSET_PAGE : committed.pages.rbegin()->first);
        CheckInvariants(*books->store, *eviction);
        if (HasFailure())
            return;

        if (pick(100) == 0)
        {
            InScope([&] { eviction->Close(); });
            Reopen();
            InScope([&] { eviction->Open(false); });
            EXPECT_EQ(eviction->GetLastUsedSequence(), committed.last);
        }
    }
}

// The edges worth naming: the handler's refusals are touched in visit order, locked pages are never
// handed out, unlocking makes a page the most recently used, a second open without close fails.
TEST_P(LRUEvictionTest, EdgeCases)
{
    InScope([&] { eviction->Open(true); });
    auto evict = [&](uint64_t n)
    {
        std::vector<uint64_t> pages;
        for (const PageDescriptor& page : InScope([&] { return eviction->EvictPages(n); }))
            pages.push_back(page.pageId);
        return pages;
    };
    InScope(
        [&]
        {
            eviction->AddPage(5);
            eviction->AddPage(7);
        });
    EXPECT_THAT(evict(1), ElementsAre(5));
    EXPECT_THAT(evict(1), ElementsAre(7));

    eviction->RegisterEvictionHandler([](uint64_t page) { return page != 5; });
    EXPECT_THAT(evict(1), ElementsAre(7));
    eviction->RegisterEvictionHandler({});
    EXPECT_THAT(evict(2), ElementsAre(5, 7)); // 5 was touched before 7

    EXPECT_TRUE(InScope([&] { return eviction->LockPage(5); }));
    EXPECT_FALSE(InScope([&] { return eviction->LockPage(5); }));
    InScope([&] { eviction->TouchPage(5); });
    EXPECT_THAT(evict(5), ElementsAre(7));
    InScope([&] { eviction->UnlockPage(5); });
    EXPECT_THAT(evict(1), ElementsAre(7));
    InScope([&] { eviction->LockPage(7); });
    EXPECT_EQ(InScope([&] { return eviction->RemovePage(7); }), false);
    EXPECT_EQ(eviction->GetLockedPageCount(), 0u);
    EXPECT_EQ(eviction->GetLastUsedPageId(), 5u);

    // The state record: written by Close, consumed by Open.
    InScope([&] { eviction->Close(); });
    const uint64_t last = eviction->GetLastUsedSequence();
    Reopen();
    InScope([&] { eviction->Open(false); });
    EXPECT_EQ(eviction->GetLastUsedSequence(), last);
    EXPECT_EQ(eviction->GetEvictableCount(), 1u);
    Reopen();
    EXPECT_THROW(InScope([&] { eviction->Open(false); }), std::out_of_range);

    // A stored last sequence below a stored "P" entry is refused.
    InScope(
        [&]
        {
            Kv::SaveState(books->store.get(), {1, 0, 1});
            CacheKv::PutRaw(books->store.get(), Kv::SequenceKey(10), 5);
        });
    EXPECT_EQ(ThrownMessage([&] { InScope([&] { eviction->Open(false); }); }),
              "The stored biggest eviction sequence number is not correct");

    Reopen();
    InScope([&] { eviction->Open(true); });
    EXPECT_EQ(eviction->GetLastUsedPageId(), PageDescriptor::UNSET_PAGE);
    EXPECT_TRUE(ReadOrder(*books->store).sequences.empty());
}

// Random damage to "S" and "P" after an unclean stop: recovery restores the invariants, keeps every page
// whose "S" entry survived (locked ones locked), and reports only pages it leaves untracked.
TEST_P(LRUEvictionTest, RecoveryOverRandomDamageKeepsEveryTrackedPage)
{
    const uint64_t seed = TestSeed();
    SCOPED_TRACE("VELOR_TEST_SEED=" + std::to_string(seed));
    std::mt19937_64 random(seed);
    auto pick = [&](uint64_t n) { return random() % n; };
    const uint64_t pageCount = 50;
    for (int round = 0; round < 40; ++round)
    {
        Reopen();
        InScope([&] { eviction->Open(true); });
        InScope(
            [&]
            {
                for (uint64_t page = 0; page < pageCount; ++page)
                    if (pick(3) != 0)
                        eviction->AddPage(page);
                for (int i = 0; i < 10; ++i)
                {
                    const uint64_t page = pick(pageCount);
                    if (ReadOrder(*books->store).tracked.count(page))
                        eviction->LockPage(page);
                }
            });
        KeyStore* store = books->store.get();
        InScope(
            [&]
            {
                const StoredOrder before = ReadOrder(*store);
                for (int i = 0; i < 6; ++i)
                {
                    switch (pick(6))
                    {
                    case 0: // a lost "P" entry
                        if (!before.sequences.empty())
                            CacheKv::Delete(
                                store, Kv::SequenceKey(
                                           std::next(before.sequences.begin(), pick(before.sequences.size()))->first));
                        break;
                    case 1: // a "P" entry naming another page
                        if (!before.sequences.empty())
                            CacheKv::PutRaw(
                                store,
                                Kv::SequenceKey(
                                    std::next(before.sequences.begin(), pick(before.sequences.size()))->first),
                                pick(pageCount));
                        break;
                    case 2: // a stray "P" entry for an untracked page or beyond the file
                        CacheKv::PutRaw(store, Kv::SequenceKey(1000 + pick(100)), pageCount + pick(2) * pick(50));
                        break;
                    case 3: // an "S" entry beyond the file
                        CacheKv::PutRaw(store, Kv::PageKey(pageCount + pick(5)), pick(3));
                        break;
                    case 4: // a short "P" value
                        store->Put(Kv::SequenceKey(2000 + pick(10)).ToMemRange(), MemRange("x", 1));
                        break;
                    case 5: // an "S" entry whose sequence has no "P" entry
                        if (!before.tracked.empty())
                            CacheKv::PutRaw(
                                store,
                                Kv::PageKey(std::next(before.tracked.begin(), pick(before.tracked.size()))->first),
                                5000 + pick(10));
                        break;
                    }
                }
            });
        const StoredOrder damaged = ReadOrder(*store);
        Reopen(); // no Close: the state record is missing
        std::vector<uint64_t> reported;
        LogCapture log("DataCache.PageEviction", LogLevel::Warning);
        InScope([&] { eviction->OpenForRecovery(pageCount, [&](uint64_t page) { reported.push_back(page); }); });
        EXPECT_EQ(log.Count("ReOpen failed. Doing a thorough recovery."), 1u);
        CheckInvariants(*books->store, *eviction);
        const StoredOrder after = ReadOrder(*books->store);
        for (const auto& [page, sequence] : damaged.tracked)
        {
            if (page >= pageCount)
            {
                EXPECT_FALSE(after.tracked.count(page));
                continue;
            }
            ASSERT_TRUE(after.tracked.count(page)) << "page " << page << " lost";
            if (sequence == 0)
                EXPECT_EQ(after.tracked.at(page), 0u) << "locked page " << page << " unlocked";
        }
        for (uint64_t page : reported)
            EXPECT_FALSE(after.tracked.count(page)) << "page " << page << " reported but tracked";
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, LRUEvictionTest, ::testing::Values(Engine::Memory, Engine::Lmdb), EngineName);
