// The checksummed key store: the record's life, incremental checksums, validation after an ungraceful
// exit, corruption reports, and the batch's old-value rules.

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/Checksum/Md5Checksum.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/StartupExceptions.h"
#include "DevSupport/DebugPointNames.h"
#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/MemKeyStore/MemKeyStore.h"
#include "KeyStore/V3/ConsistentKeyStore/ConsistentKeyStore.h"
#include "KeyStore/V3/ConsistentKeyStore/ConsistentKeyStoreAdapter.h"
#include "KeyStore/V3/ConsistentKeyStore/ConsistentWriteBatch.h"
#include "KeyStoreTestUtil.h"
#include "TestSupport/ArmedDebugPoint.h"

using namespace KeyStoreTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using V3::ConsistentKeyStore;
using V3::ConsistentKeyStoreParams;
using Checksum = ConsistentKeyStore::Checksum;

namespace
{
Checksum Digests(std::initializer_list<std::string> parts)
{
    Checksum c{};
    for (const auto& p : parts)
        UpdateMD5Checksum(R(p), c);
    return c;
}

// Records every corruption report.
struct Reports
{
    std::vector<std::pair<KeyStoreCorruptionError, std::string>> seen;
    KeyStoreCorruptionHandler Handler()
    {
        return [this](KeyStoreCorruptionError e, const std::string& text) { seen.emplace_back(e, text); };
    }
};

Node::PersistedNodeInfo NodeAt(uint8_t major, uint8_t minor)
{
    Node::PersistedNodeInfo info;
    info.version = ExecutableVersion::SemVer(major, minor, 0);
    return info;
}

// The record as stored: (checksum bytes, flag).
std::pair<Checksum, int> Record(KeyStore& store, uint8_t prefix = 0)
{
    const std::string value = ValueOf(store, Tuple::Make(prefix, uint8_t(0)).ToString());
    const ConstTuple t(value);
    Checksum c{};
    const MemRange bytes = t.Get(0).AsMemRange();
    std::memcpy(c.data(), bytes.Data(), 16);
    return {c, static_cast<int>(t.Get(1).ScalarAsUint64())};
}

class ConsistentKeyStoreTest : public ::testing::Test
{
protected:
    std::unique_ptr<ConsistentKeyStore> Open(bool startEmpty, Node::PersistedNodeInfo node = NodeAt(1, 25),
                                             std::optional<IntegrityCheckProgress> progress = std::nullopt,
                                             uint8_t prefix = 0)
    {
        return std::make_unique<ConsistentKeyStore>(
            ConsistentKeyStoreParams(prefix, m_store, startEmpty, node, m_reports.Handler(), progress));
    }

    // Leaves the store without its orderly close, as a crash would: its destructor fails at the debug point
    // before it writes the clean record, and everything it held is freed.
    static void Crash(std::unique_ptr<ConsistentKeyStore> store)
    {
        const ArmedDebugPoint crash(DebugPointNames::ConsistentKeyStoreDestructor, "RaiseIoException");
        store.reset();
    }

    std::shared_ptr<MemKeyStore> m_store = std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>());
    Reports m_reports;
};
} // namespace

TEST_F(ConsistentKeyStoreTest, RecordIsDirtyWhileOpenAndCleanAfterClose)
{
    auto store = Open(true);
    EXPECT_EQ(Record(*m_store), std::make_pair(Checksum{}, 1));
    store->Put(R(K("k")), R("v"), std::nullopt);
    store.reset();
    EXPECT_EQ(Record(*m_store), std::make_pair(Digests({K("k"), "v"}), 0));

    // A clean record is trusted without a scan.
    auto reopened = Open(false);
    EXPECT_EQ(reopened->GetCurrentChecksum(), Digests({K("k"), "v"}));
    EXPECT_EQ(reopened->GetData().checkedKeys, 0u);
    EXPECT_THAT(m_reports.seen, IsEmpty());
}

TEST_F(ConsistentKeyStoreTest, IncrementalChecksumFollowsOldValues)
{
    auto store = Open(true);
    store->Put(R(K("a")), R("1"), std::nullopt);
    store->Put(R(K("b")), R("2"), std::nullopt);
    store->Put(R(K("a")), R("3"), R("1"));
    EXPECT_EQ(store->GetCurrentChecksum(), Digests({K("a"), "3", K("b"), "2"}));
    store->Delete(R(K("a")), R("3"));
    store->Delete(R(K("b")), R("2"));
    EXPECT_EQ(store->GetCurrentChecksum(), Checksum{});

    // Another order of commits, the same content: the same checksum.
    auto batch = store->CreateWriteBatch();
    batch->Put(R(K("b")), R("2"), std::nullopt);
    batch->Put(R(K("a")), R("3"), std::nullopt);
    store->CommitWrites(batch);
    EXPECT_EQ(store->GetCurrentChecksum(), Digests({K("b"), "2", K("a"), "3"}));

    // An empty batch rewrites the record with the unchanged checksum, dirty.
    store->CommitWrites(store->CreateWriteBatch());
    EXPECT_EQ(Record(*m_store), std::make_pair(Digests({K("a"), "3", K("b"), "2"}), 1));
    EXPECT_EQ(store->GetData().committedOperations, 7u);
}

TEST_F(ConsistentKeyStoreTest, PutThenDeleteInOneBatchLeavesTheKeyDeleted)
{
    auto store = Open(true);
    store->Put(R(K("k")), R("old"), std::nullopt);
    auto batch = store->CreateWriteBatch();
    batch->Put(R(K("k")), R("new"), R("old"));
    batch->Delete(R(K("k")), R("old"));
    store->CommitWrites(batch);
    EXPECT_FALSE(store->Exists(R(K("k"))));
    EXPECT_EQ(store->GetCurrentChecksum(), Checksum{});

    // The checksum still matches the content after an ungraceful exit.
    Crash(std::move(store));
    auto reopened = Open(false);
    EXPECT_THAT(m_reports.seen, IsEmpty());
    EXPECT_EQ(reopened->GetCurrentChecksum(), Checksum{});
}

TEST_F(ConsistentKeyStoreTest, UngracefulExitScansWithProgressAndMatches)
{
    auto store = Open(true);
    for (int i = 0; i < 7; ++i)
        store->Put(R(K("k" + std::to_string(i))), R("v"), std::nullopt);
    const Checksum expected = store->GetCurrentChecksum();
    Crash(std::move(store));
    EXPECT_EQ(Record(*m_store).second, 1);

    std::vector<uint64_t> counts;
    auto reopened = Open(false, NodeAt(1, 25), IntegrityCheckProgress([&](uint64_t n) { counts.push_back(n); }, 3));
    EXPECT_THAT(m_reports.seen, IsEmpty());
    EXPECT_THAT(counts, ElementsAre(0, 3, 6, 7));
    EXPECT_EQ(reopened->GetCurrentChecksum(), expected);
    EXPECT_EQ(reopened->GetData().checkedKeys, 7u);
    EXPECT_EQ(reopened->GetData().checksum, expected);
}

TEST_F(ConsistentKeyStoreTest, ValueChangedBehindItsBackIsAMismatch)
{
    auto store = Open(true);
    store->Put(R(K("k")), R("v"), std::nullopt);
    Crash(std::move(store));
    m_store->Put(R(K("k")), R("tampered"));

    auto reopened = Open(false);
    ASSERT_EQ(m_reports.seen.size(), 1u);
    EXPECT_EQ(m_reports.seen[0].first, KeyStoreCorruptionError::InvalidChecksum);
    EXPECT_EQ(m_reports.seen[0].second, "Mismatched database checksum detected!");
    // The recomputed checksum is adopted.
    EXPECT_EQ(reopened->GetCurrentChecksum(), Digests({K("k"), "tampered"}));

    Crash(std::move(reopened));
    m_store->Put(R(K("k")), R("again"));
    try
    {
        ConsistentKeyStore failing(ConsistentKeyStoreParams(0, m_store, false, NodeAt(1, 25),
                                                            ConsistentKeyStoreParams::DefaultCorruptionHandler));
        ADD_FAILURE() << "no corruption reported";
    }
    catch (const MetadataCorruptedException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "Mismatched database checksum detected!(InvalidChecksum)");
    }
}

TEST_F(ConsistentKeyStoreTest, MalformedAndMissingRecords)
{
    struct Case
    {
        std::string name;
        Tuple value;
    };
    const std::string sixteen(16, 'c');
    const std::string fifteen(15, 'c');
    std::vector<Case> cases;
    cases.push_back({"three elements", Tuple::Make(MemRange(sixteen.data(), 16), uint8_t(0), uint8_t(0))});
    cases.push_back({"15-byte checksum", Tuple::Make(MemRange(fifteen.data(), 15), uint8_t(0))});
    cases.push_back({"flag 2", Tuple::Make(MemRange(sixteen.data(), 16), uint8_t(2))});
    cases.push_back({"wrong types", Tuple::Make("text", uint32_t(0))});
    for (const Case& c : cases)
    {
        m_reports.seen.clear();
        m_store->DeleteAll();
        m_store->Put(R(K("data")), R("v"));
        m_store->Put(Tuple::Make(uint8_t(0), uint8_t(0)).ToMemRange(), c.value.ToMemRange());
        auto store = Open(false);
        ASSERT_EQ(m_reports.seen.size(), 1u) << c.name;
        EXPECT_EQ(m_reports.seen[0].first, KeyStoreCorruptionError::CorruptedChecksumKey) << c.name;
        EXPECT_EQ(store->GetCurrentChecksum(), Digests({K("data"), "v"})) << c.name;
        EXPECT_EQ(Record(*m_store).second, 1) << c.name;
    }

    // No record: expected from software older than 1.25.0, reported from newer.
    m_store->DeleteAll();
    m_store->Put(R(K("data")), R("v"));
    m_reports.seen.clear();
    Open(false, NodeAt(1, 24));
    EXPECT_THAT(m_reports.seen, IsEmpty());
    m_store->Delete(Tuple::Make(uint8_t(0), uint8_t(0)).ToMemRange());
    Open(false, NodeAt(1, 25));
    ASSERT_EQ(m_reports.seen.size(), 1u);
    EXPECT_EQ(m_reports.seen[0].first, KeyStoreCorruptionError::MissingChecksum);
    EXPECT_EQ(m_reports.seen[0].second, "Inconsistent local file index: missing metadata checksum.");
}

TEST_F(ConsistentKeyStoreTest, TheScanSkipsTheRecordWhereverItSorts)
{
    for (uint8_t prefix : {uint8_t(0), uint8_t(255)})
    {
        m_store->DeleteAll();
        m_reports.seen.clear();
        auto store = Open(true, NodeAt(1, 25), std::nullopt, prefix);
        store->Put(Tuple::Make(uint8_t(7)).ToMemRange(), R("x"), std::nullopt);
        store->Put(R(K("z")), R("y"), std::nullopt);
        Crash(std::move(store));
        auto reopened = Open(false, NodeAt(1, 25), std::nullopt, prefix);
        EXPECT_THAT(m_reports.seen, IsEmpty()) << int(prefix);
        EXPECT_EQ(reopened->GetData().checkedKeys, 2u);
    }
}

TEST_F(ConsistentKeyStoreTest, BatchOldValueRules)
{
    auto store = Open(true);
    auto same = store->CreateWriteBatch();
    same->Put(R(K("k")), R("a"), R("X"));
    same->Put(R(K("k")), R("b"), R("X"));
    auto* inner = dynamic_cast<V3::ConsistentWriteBatch*>(same.get());
    ASSERT_NE(inner, nullptr);
    std::vector<std::string> values;
    inner->GetInner()->Visit([&](KeyStoreOperation, MemRange, MemRange v) { values.push_back(v.ToString()); });
    EXPECT_THAT(values, ElementsAre("b"));

    auto texts = [](auto&& f)
    {
        try
        {
            f();
        }
        catch (const AssertionFailedException& e)
        {
            return std::string(GetExceptionInnerWhat(e));
        }
        return std::string("(accepted)");
    };
    EXPECT_EQ(texts([&] { same->Put(R(K("k")), R("c"), R("Y")); }),
              "Passed two different old values for the same key in put operation!");

    auto batch = store->CreateWriteBatch();
    batch->Put(R(K("n")), R("v"), std::nullopt);
    EXPECT_EQ(texts([&] { batch->Put(R(K("n")), R("w"), R("X")); }), "Conflicting operations in write batch (put)!");
    EXPECT_EQ(texts([&] { batch->Delete(R(K("n")), R("X")); }), "Conflicting operations in write batch (delete)!");
    EXPECT_EQ(batch->GetCount(), 1u);

    auto deletes = store->CreateWriteBatch();
    deletes->Delete(R(K("d")), R("X"));
    EXPECT_EQ(texts([&] { deletes->Delete(R(K("d")), R("X")); }), "(accepted)");
    EXPECT_EQ(deletes->GetCount(), 1u);
}

TEST(ConsistentKeyStoreAdapterTest, ForwardsWithoutAChecksum)
{
    auto inner = std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>());
    V3::ConsistentKeyStoreAdapter store(inner);
    store.Put(R(K("a")), R("1"), R("ignored"));
    auto batch = store.CreateWriteBatch();
    batch->Put(R(K("b")), R("2"), std::nullopt);
    batch->Delete(R(K("a")), R("1"));
    std::vector<std::string> seen;
    batch->Visit(
        [&](KeyStoreOperation op, MemRange key, OptionalValue value, OptionalValue old)
        {
            seen.push_back(Text(key) + (op == KeyStoreOperation::Put ? " put " + value->ToString() : " del") +
                           (old ? " old=" + old->ToString() : " no-old"));
        });
    EXPECT_THAT(seen, ElementsAre("a del old=", "b put 2 no-old"));
    store.CommitWrites(batch);
    EXPECT_FALSE(store.Exists(R(K("a"))));
    EXPECT_TRUE(store.Exists(R(K("b"))));
    EXPECT_EQ(store.GetData().committedOperations, 0u);
    EXPECT_EQ(store.GetData().storeStats.puts, inner->GetStats().puts);
    auto it = inner->GetIterator(KeyRange(), nullptr);
    EXPECT_THAT(Forward(*it), ElementsAre("b")); // no checksum record
}
