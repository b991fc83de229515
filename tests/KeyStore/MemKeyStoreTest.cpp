// MemKeyStore's copy-on-write layers, and the terminating decorator.

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/Exception/CommonExceptions.h"
#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/MemKeyStore/KeyMap.h"
#include "KeyStore/MemKeyStore/MemKeyStore.h"
#include "KeyStore/MemKeyStore/TerminatingKeyStore.h"
#include "KeyStore/MemKeyStore/TerminationPolicy.h"
#include "KeyStore/MemKeyStore/TerminationScope.h"
#include "KeyStoreTestUtil.h"

using namespace KeyStoreTest;
using ::testing::ElementsAre;

namespace
{
std::shared_ptr<MemKeyStore> MakeStore()
{
    return std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>());
}

std::vector<std::string> All(KeyStore& store)
{
    auto it = store.GetIterator(KeyRange(), nullptr);
    return Forward(*it);
}

std::vector<std::string> AllBack(KeyStore& store)
{
    auto it = store.GetReverseIterator(KeyRange(), nullptr);
    return Backward(*it);
}
} // namespace

TEST(MemKeyStoreTest, SnapshotOverDeletedAndReaddedKeys)
{
    auto store = MakeStore();
    store->Put(R(K("k1")), R("1"));
    auto snapshot = store->CreateSnapshot();
    store->Delete(R(K("k1")));
    store->Put(R(K("k1")), R("again"));
    EXPECT_EQ(store->GetCount(), 1);
    EXPECT_EQ(ValueOf(*store, K("k1"), snapshot.get()), "1");
    EXPECT_EQ(ValueOf(*store, K("k1")), "again");

    const uint64_t deletes = store->GetStats().deletes;
    store->DeleteAll();
    EXPECT_EQ(store->GetStats().deletes, deletes + 1);
    // The frozen layer the snapshot reads keeps its content.
    EXPECT_EQ(ValueOf(*store, K("k1"), snapshot.get()), "1");
    snapshot.reset();
    EXPECT_EQ(store->GetCount(), 0);
}

TEST(MemKeyStoreTest, TombstonesOverABaseInBothDirections)
{
    auto store = MakeStore();
    store->Put(R(K("1")), R("a"));
    store->Put(R(K("2")), R("b"));
    auto hold = store->CreateSnapshot(); // {1, 2} becomes a frozen base
    store->Put(R(K("3")), R("c"));
    store->Delete(R(K("3")));
    EXPECT_THAT(All(*store), ElementsAre("1", "2"));
    EXPECT_THAT(AllBack(*store), ElementsAre("2", "1"));

    auto other = MakeStore();
    other->Put(R(K("1")), R("a"));
    other->Put(R(K("3")), R("c"));
    auto hold2 = other->CreateSnapshot();
    other->Delete(R(K("3")));
    EXPECT_THAT(AllBack(*other), ElementsAre("1"));
    EXPECT_THAT(All(*other), ElementsAre("1"));
    // Upper layer wins over the base on equal keys.
    other->Put(R(K("1")), R("new"));
    auto it = other->GetIterator(KeyRange(), nullptr);
    EXPECT_EQ(it->GetValue().ToString(), "new");
}

TEST(KeyMapTest, ReadersShareOneFrozenLayerUntilTheLastGoes)
{
    auto comparator = std::make_shared<TupleComparator>();
    KeyMap top(comparator);
    top.Put(R(K("a")), R("1"));
    auto first = top.GetBase();
    auto second = top.GetBase(); // no write in between: the same frozen layer
    EXPECT_EQ(first, second);
    top.Put(R(K("b")), R("2"));
    EXPECT_EQ(top.GetCount(), 2);

    // Through the store: two iterators without a write in between, closed one after the other.
    auto store = MakeStore();
    store->Put(R(K("a")), R("1"));
    auto it1 = store->GetIterator(KeyRange(), nullptr);
    auto it2 = store->GetIterator(KeyRange(), nullptr);
    store->Put(R(K("b")), R("2"));
    it1.reset();
    EXPECT_THAT(Forward(*it2), ElementsAre("a"));
    it2.reset();
    EXPECT_THAT(All(*store), ElementsAre("a", "b"));
    EXPECT_EQ(store->GetCount(), 2);
}

TEST(MemKeyStoreTest, BatchCountersBadBatchesAndUnsupportedOperations)
{
    auto store = MakeStore();
    auto batch = store->CreateWriteBatch();
    batch->Put(R(K("k")), R("1"));
    batch->Delete(R(K("k")));
    batch->Put(R(K("k")), R("2"));
    EXPECT_EQ(batch->GetCount(), 1u);
    const KeyStoreStats before = store->GetStats();
    store->CommitWrites(batch);
    const KeyStoreStats after = store->GetStats();
    EXPECT_EQ(after.puts - before.puts, 2u);
    EXPECT_EQ(after.deletes - before.deletes, 1u);
    EXPECT_EQ(ValueOf(*store, K("k")), "2");

    struct Foreign : WriteBatch
    {
        void Put(MemRange, MemRange) override {}
        void Delete(MemRange) override {}
        void Visit(const Visitor&) override {}
        size_t GetCount() const override { return 0; }
    };
    EXPECT_THROW(store->CommitWrites(std::make_shared<Foreign>()), std::bad_cast);
    store->Put(R(K("still")), R("works")); // the lock was released

    try
    {
        store->Backup("/tmp/none");
        ADD_FAILURE();
    }
    catch (const NotImplementedException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "This operation is not implemented.");
    }
    EXPECT_NO_THROW(store->DisableBackup());
}

TEST(MemKeyStoreTest, ReadersOnOtherThreadsWhileWriting)
{
    auto store = MakeStore();
    std::atomic<bool> stop{false};
    std::thread writer(
        [&]
        {
            for (int i = 0; i < 2000; ++i)
            {
                auto batch = store->CreateWriteBatch();
                batch->Put(R(K("a")), R(std::to_string(i)));
                batch->Put(R(K("b")), R(std::to_string(i)));
                store->CommitWrites(batch);
            }
            stop = true;
        });
    int checks = 0;
    while (!stop || checks == 0)
    {
        auto snapshot = store->CreateSnapshot();
        const bool has = store->Exists(R(K("a")), snapshot.get());
        if (has)
        {
            EXPECT_EQ(ValueOf(*store, K("a"), snapshot.get()), ValueOf(*store, K("b"), snapshot.get()));
        }
        (void)store->GetStats();
        ++checks;
    }
    writer.join();
    EXPECT_EQ(store->GetStats().openSnapshots, 0u);
}

// ---- TerminatingKeyStore ---------------------------------------------------------------------------------

namespace
{
struct FixedPolicy : TerminationPolicy
{
    bool terminate = false;
    bool contain = false;
    mutable int contained = 0;
    bool ShouldTerminate() const override { return terminate; }
    int GetExitCode() const override { return 42; }
    bool ContainFailure() const override
    {
        contained += contain ? 1 : 0;
        return contain;
    }
};

struct ExitRecorder
{
    ExitRecorder()
    {
        previous = TerminationScope::SetExitHook([this](int code) { codes.push_back(code); });
    }
    ~ExitRecorder() { TerminationScope::SetExitHook(previous); }
    std::vector<int> codes;
    TerminationScope::ExitHook previous;
};
} // namespace

TEST(TerminatingKeyStoreTest, ForwardsAndEndsOnlyWhenThePolicySays)
{
    ExitRecorder exits;
    auto inner = MakeStore();
    TerminatingKeyStore store(inner);
    store.Put(R(K("a")), R("1"));
    EXPECT_EQ(ValueOf(store, K("a")), "1");
    EXPECT_THROW(ValueOf(store, K("missing")), std::out_of_range); // no policy: passes through
    EXPECT_TRUE(exits.codes.empty());

    FixedPolicy policy;
    store.SetTerminationPolicy(&policy);
    EXPECT_THROW(store.Put(MemRange(), R("1")), std::invalid_argument);
    EXPECT_TRUE(exits.codes.empty());

    policy.terminate = true;
    EXPECT_THROW(store.Put(MemRange(), R("1")), std::invalid_argument);
    EXPECT_THAT(exits.codes, ElementsAre(42));
    EXPECT_EQ(ValueOf(store, K("a")), "1"); // success never ends anything
    // A missing key is an answer of the store, not a failure of it.
    EXPECT_THROW(ValueOf(store, K("missing")), std::out_of_range);
    EXPECT_THAT(exits.codes, ElementsAre(42));

    // An owner that contains the failure gets the exception back and the exit hook is never reached.
    policy.contain = true;
    EXPECT_THROW(store.Put(MemRange(), R("1")), std::invalid_argument);
    EXPECT_EQ(policy.contained, 1);
    EXPECT_THAT(exits.codes, ElementsAre(42));
}
