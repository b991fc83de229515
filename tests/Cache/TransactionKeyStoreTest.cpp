#include <map>
#include <optional>
#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BlockStore/Cache/CacheTransaction.h"
#include "BlockStore/Cache/TransactionScope.h"
#include "CacheTestSupport.h"
#include "Common/Buffers/MutableBuffer.h"
#include "Common/Tuple/Tuple.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;
using namespace CacheTest;

namespace
{

Tuple Key(uint64_t n)
{
    return Tuple::Make("k", n);
}

uint64_t KeyNumber(MemRange key)
{
    return ConstTuple(key).Get(1).ScalarAsUint64();
}

std::string Text(MemRange range)
{
    return std::string(range.Data() ? range.Data() : "", range.Size());
}

using Model = std::map<uint64_t, std::string>;

class TransactionKeyStoreTest : public ::testing::TestWithParam<Engine>
{
protected:
    std::unique_ptr<Bookkeeping> Open() { return std::make_unique<Bookkeeping>(bases.Factory()); }

    TempDir dir;
    BaseStores bases{GetParam(), dir.Path() / "meta"};
};

// What the merged view must show: every key of the range, forward and backward, with its value.
void ExpectView(KeyStore& store, const Model& model, uint64_t from, uint64_t to)
{
    const KeyRange range(Key(from), Key(to));
    std::vector<std::pair<uint64_t, std::string>> expected;
    for (auto it = model.lower_bound(from); it != model.end() && it->first <= to; ++it)
        expected.emplace_back(*it);
    std::vector<std::pair<uint64_t, std::string>> forward, backward;
    for (auto it = store.GetIterator(range, nullptr); it->IsValid(); it->MoveNext())
        forward.emplace_back(KeyNumber(it->GetKey()), Text(it->GetValue()));
    for (auto it = store.GetReverseIterator(range, nullptr); it->IsValid(); it->MovePrev())
        backward.emplace_back(KeyNumber(it->GetKey()), Text(it->GetValue()));
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(forward, expected) << "forward " << from << ".." << to;
    EXPECT_EQ(backward, expected) << "backward " << from << ".." << to;
}

} // namespace

// Random writes, reads, walks, commits, rollbacks and reopenings against a plain map: the store shows the
// pending writes over the committed ones, a commit keeps them (also across a reopening of the base), a
// rollback drops them, and a counter registered with the transaction rolls back with the keys.
TEST_P(TransactionKeyStoreTest, ModelOfWritesCommitsAndRollbacks)
{
    const uint64_t seed = TestSeed();
    SCOPED_TRACE("VELOR_TEST_SEED=" + std::to_string(seed));
    std::mt19937_64 random(seed);
    auto books = Open();
    TransactionalU64 counter;
    books->transaction->AddListener(&counter);
    Model committed, pending;
    uint64_t committedCounter = 0;
    bool active = false;
    auto pick = [&](uint64_t n) { return random() % n; };

    for (int step = 0; step < 3000; ++step)
    {
        if (!active)
        {
            books->transaction->BeginTransaction();
            active = true;
        }
        switch (pick(12))
        {
        case 0:
        case 1:
        case 2:
        {
            const uint64_t k = pick(60);
            std::string value(pick(3) == 0 ? 0 : pick(20) + 1, static_cast<char>('a' + pick(26)));
            books->store->Put(Key(k).ToMemRange(), ToMemRange(value));
            pending[k] = value;
            counter.value += 1;
            break;
        }
        case 3:
        case 4:
        {
            const uint64_t k = pick(60);
            books->store->Delete(Key(k).ToMemRange());
            pending.erase(k);
            counter.value += 10;
            break;
        }
        case 5:
        {
            const uint64_t k = pick(60);
            MutableBuffer out;
            const bool present = pending.count(k) > 0;
            EXPECT_EQ(books->store->Exists(Key(k).ToMemRange(), nullptr), present) << k;
            if (present)
                EXPECT_EQ(Text(books->store->Get(Key(k).ToMemRange(), &out, nullptr)), pending[k]) << k;
            else
                EXPECT_THROW(books->store->Get(Key(k).ToMemRange(), &out, nullptr), std::out_of_range) << k;
            break;
        }
        case 6:
        {
            const uint64_t a = pick(60), b = pick(60);
            ExpectView(*books->store, pending, std::min(a, b), std::max(a, b));
            break;
        }
        case 7:
        {
            // The allocator's way: delete the key under the iterator and move on.
            const uint64_t from = pick(60);
            std::vector<uint64_t> expected, seen;
            for (auto it = pending.lower_bound(from); it != pending.end() && it->first <= from + 8; ++it)
                expected.push_back(it->first);
            for (auto it = books->store->GetIterator(KeyRange(Key(from), Key(from + 8)), nullptr); it->IsValid();
                 it->MoveNext())
            {
                seen.push_back(KeyNumber(it->GetKey()));
                if (pick(2) == 0)
                {
                    books->store->Delete(it->GetKey());
                    pending.erase(seen.back());
                    counter.value += 100;
                }
            }
            EXPECT_EQ(seen, expected);
            break;
        }
        case 8:
        case 9:
            books->transaction->CommitTransaction();
            active = false;
            committed = pending;
            committedCounter = counter.value;
            break;
        case 10:
            books->transaction->RollbackTransaction();
            active = false;
            pending = committed;
            EXPECT_EQ(counter.value, committedCounter);
            break;
        case 11:
            if (pick(4) == 0)
            {
                books->transaction->CommitTransaction();
                active = false;
                committed = pending;
                committedCounter = counter.value;
                books->transaction->RemoveListener(&counter);
                books.reset();
                books = Open();
                books->transaction->AddListener(&counter);
                ExpectView(*books->store, committed, 0, 60);
            }
            break;
        }
    }
    if (active)
        books->transaction->RollbackTransaction();
    ExpectView(*books->store, committed, 0, 60);
    books->transaction->RemoveListener(&counter);
}

// The merges that matter, one by one: a pending value shadows the base's, a pending delete hides the base's
// key and is never yielded, a pending key beyond the end stays out even once the base is exhausted.
TEST_P(TransactionKeyStoreTest, MergedWalksOverBaseAndDelta)
{
    struct Case
    {
        std::string name;
        Model base;
        std::map<uint64_t, std::optional<std::string>> delta;
        uint64_t from, to;
        std::vector<std::pair<uint64_t, std::string>> expected;
    };
    const std::vector<Case> cases = {
        {"shadow", {{1, "a"}, {3, "c"}}, {{2, "b"}, {3, "x"}}, 0, 9, {{1, "a"}, {2, "b"}, {3, "x"}}},
        {"hidden", {{1, "a"}}, {{1, std::nullopt}, {2, "b"}}, 0, 9, {{2, "b"}}},
        {"beyond end", {{1, "a"}}, {{5, "e"}, {9, "z"}}, 0, 6, {{1, "a"}, {5, "e"}}},
        {"before begin", {{4, "d"}}, {{1, "a"}, {6, std::nullopt}}, 2, 9, {{4, "d"}}},
        {"only deletes", {{1, "a"}, {2, "b"}}, {{1, std::nullopt}, {2, std::nullopt}}, 0, 9, {}},
        {"empty values", {{1, ""}}, {{2, ""}}, 0, 9, {{1, ""}, {2, ""}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir folder;
        BaseStores fresh(GetParam(), folder.Path() / "meta");
        Bookkeeping books(fresh.Factory());
        books.transaction->BeginTransaction();
        for (const auto& [k, v] : c.base)
            books.store->Put(Key(k).ToMemRange(), ToMemRange(v));
        books.transaction->CommitTransaction();
        books.transaction->BeginTransaction();
        for (const auto& [k, v] : c.delta)
        {
            if (v)
                books.store->Put(Key(k).ToMemRange(), ToMemRange(*v));
            else
                books.store->Delete(Key(k).ToMemRange());
        }
        Model view;
        for (const auto& [k, v] : c.expected)
            view[k] = v;
        ExpectView(*books.store, view, c.from, c.to);
        books.transaction->RollbackTransaction();
    }
}

TEST_P(TransactionKeyStoreTest, RefusalsAndReset)
{
    auto books = Open();
    KeyStore& store = *books->store;
    MutableBuffer out;
    EXPECT_EQ(ThrownMessage([&] { store.Put(MemRange(), ToMemRange(std::string("v"))); }), "Key cannot be empty.");
    store.Delete(MemRange()); // ignored
    EXPECT_EQ(ThrownMessage([&] { store.CreateSnapshot(); }), "This operation is not implemented.");
    EXPECT_EQ(ThrownMessage([&] { store.DeleteAll(); }), "This operation is not implemented.");
    EXPECT_EQ(ThrownMessage([&] { store.Backup("x"); }), "This operation is not implemented.");
    EXPECT_THROW(store.CommitWrites(std::make_shared<MemWriteBatch>(store.GetComparator())), std::bad_cast);

    // A batch of its own is applied as writes of the store.
    auto batch = store.CreateWriteBatch();
    batch->Put(Key(1).ToMemRange(), ToMemRange(std::string("one")));
    batch->Delete(Key(2).ToMemRange());
    store.CommitWrites(batch);
    EXPECT_EQ(Text(store.Get(Key(1).ToMemRange(), &out, nullptr)), "one");

    books->transaction->BeginTransaction();
    books->transaction->CommitTransaction();
    EXPECT_TRUE(store.Exists(Key(1).ToMemRange(), nullptr));
    books->store->Reset();
    EXPECT_FALSE(store.Exists(Key(1).ToMemRange(), nullptr));
    EXPECT_THROW(store.Get(Key(1).ToMemRange(), &out, nullptr), std::out_of_range);
}

INSTANTIATE_TEST_SUITE_P(Engines, TransactionKeyStoreTest, ::testing::Values(Engine::Memory, Engine::Lmdb), EngineName);

// Listeners and counters: one added while a transaction runs rolls back with it; a committed change stays.
TEST(CacheTransactionTest, CountersFollowTheTransaction)
{
    TempDir dir;
    BaseStores bases(Engine::Memory, dir.Path());
    Bookkeeping books(bases.Factory());
    TransactionalI64 early(5), late(7);
    books.transaction->AddListener(&early);
    books.transaction->BeginTransaction();
    early.value = 6;
    books.transaction->AddListener(&late);
    late.value = 8;
    books.transaction->RollbackTransaction();
    EXPECT_EQ(early.value, 5);
    EXPECT_EQ(late.value, 7);

    books.transaction->BeginTransaction();
    early.value = -3;
    books.transaction->CommitTransaction();
    books.transaction->BeginTransaction();
    books.transaction->RollbackTransaction();
    EXPECT_EQ(early.value, -3);
    books.transaction->RemoveListener(&late);
    books.transaction->RemoveListener(&late); // not registered: ignored
    books.transaction->ClearListeners();
}

// The scope commits when told and otherwise rolls back with the warning that says why.
TEST(CacheTransactionTest, ScopesRollBackWithTheirWarning)
{
    TempDir dir;
    BaseStores bases(Engine::Memory, dir.Path());
    Bookkeeping books(bases.Factory());
    LogCapture log("", LogLevel::Warning);
    {
        TransactionScope scope(*books.transaction);
        books.store->Put(Key(1).ToMemRange(), ToMemRange(std::string("kept")));
        scope.Commit();
    }
    {
        TransactionScope scope(*books.transaction);
        books.store->Put(Key(2).ToMemRange(), ToMemRange(std::string("dropped")));
    }
    try
    {
        TransactionScope scope(*books.transaction);
        books.store->Put(Key(3).ToMemRange(), ToMemRange(std::string("dropped")));
        throw std::runtime_error("boom");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_TRUE(books.store->Exists(Key(1).ToMemRange(), nullptr));
    EXPECT_FALSE(books.store->Exists(Key(2).ToMemRange(), nullptr));
    EXPECT_FALSE(books.store->Exists(Key(3).ToMemRange(), nullptr));
    EXPECT_THAT(log.Texts(), ::testing::ElementsAre("Cache transaction aborted.",
                                                    "Cache transaction aborted due to an unhandled exception."));
}
