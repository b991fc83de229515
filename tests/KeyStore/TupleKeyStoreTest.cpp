// The tuple level: ranges, materialised iterators, shared records, and one suite of TupleKeyStore
// behaviours over the in-memory tuple store and over the same adapters on the LMDB engine.

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Tuple/TupleElementType.h"
#include "KeyStore/Common/IteratorWrapper.h"
#include "KeyStore/Common/KeyStoreCorruptionError.h"
#include "KeyStore/Common/SnapshotUtils.h"
#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/Common/TupleKeyStore.h"
#include "KeyStore/LMDBStore/LMDBStore.h"
#include "KeyStore/MemKeyStore/TupleMemKeyStore.h"
#include "KeyStore/MemKeyStore/TupleStoreAdapters.h"
#include "KeyStoreTestUtil.h"
#include "TestSupport/LmdbTupleStore.h"

using namespace KeyStoreTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{
// A source iterator over a fixed list of (key, value) tuples.
class ListIterator : public IteratorBase<ConstTuple, ConstTuple>
{
public:
    explicit ListIterator(std::vector<std::pair<Tuple, Tuple>> pairs) : m_pairs(std::move(pairs)) {}
    bool IsValid() const override { return m_at < m_pairs.size(); }
    bool IsTruncated() const override { return false; }
    bool IsOffline() const override { return offline; }
    ConstTuple GetKey() const override { return m_pairs[m_at].first; }
    ConstTuple GetValue() const override { return m_pairs[m_at].second; }
    void MoveFirst() override { m_at = 0; }
    void MoveNext() override { ++m_at; }

    size_t At() const { return m_at; }
    bool offline = false;

private:
    std::vector<std::pair<Tuple, Tuple>> m_pairs;
    size_t m_at = 0;
};

// A raw tuple of `size` bytes (its content does not matter to the limits).
Tuple Bytes(size_t size)
{
    Tuple t;
    t.ExpandBuffer(size);
    for (size_t i = 0; i < size; ++i)
        t.MutableData()[i] = static_cast<char>(12); // the empty marker: one byte per element
    t.SetSize(size);
    return t;
}

std::vector<std::string> Texts(TupleIterator& it)
{
    std::vector<std::string> out;
    for (; it.IsValid(); it.MoveNext())
        out.push_back(it.GetKey().ToPrettyString());
    return out;
}
} // namespace

TEST(TupleRangeTest, EntireRangesSingletonsAndEquality)
{
    EXPECT_EQ(TupleRange::EntireRange.ToString(), "{(__min__), (__max__)}");
    EXPECT_EQ(TupleRange::MakeEntireRange(Tuple()), TupleRange::EntireRange);
    const TupleRange prefixed = TupleRange::MakeEntireRange(Tuple::Make(uint32_t(7)));
    EXPECT_EQ(prefixed.ToString(), "{(7, __min__), (7, __max__)}");

    const TupleRange a(Tuple::Make("a"), Tuple::Make("b"));
    const TupleRange b(Tuple::Make("a"), Tuple::Make("c"));
    EXPECT_NE(a, b);
    EXPECT_EQ(TupleRange::MakeSingleton(Tuple::Make("k")), TupleRange(Tuple::Make("k"), Tuple::Make("k")));

    KeyRange moved(Tuple::Make("x"), Tuple::Make("y"));
    KeyRange target;
    target.MoveFrom(std::move(moved));
    EXPECT_EQ(moved.begin.Size(), 0u);
    EXPECT_EQ(ConstTuple(target.EndRange()).ToPrettyString(), "(\"y.\")");
    target.MoveFrom(std::move(target));
    EXPECT_EQ(ConstTuple(target.BeginRange()).ToPrettyString(), "(\"x.\")");
}

TEST(KeyStoreRecordsTest, CorruptionNamesProgressStepsAndSnapshotLookup)
{
    EXPECT_EQ(to_string(KeyStoreCorruptionError::InvalidChecksum), "InvalidChecksum");
    EXPECT_EQ(to_string(KeyStoreCorruptionError::MissingChecksum), "MissingChecksum");
    EXPECT_EQ(to_string(KeyStoreCorruptionError::CorruptedChecksumKey), "CorruptedChecksumKey");
    EXPECT_EQ(to_string(KeyStoreCorruptionError::LowLevelError), "LowLevelError");
    EXPECT_EQ(to_string(static_cast<KeyStoreCorruptionError>(4)), "");

    EXPECT_EQ(IntegrityCheckProgress::StepForEntries(0), 1u);
    EXPECT_EQ(IntegrityCheckProgress::StepForEntries(399), 1u);
    EXPECT_EQ(IntegrityCheckProgress::StepForEntries(1000), 5u);

    struct Info
    {
        uint32_t id;
        std::string name;
    };
    std::vector<Info> none;
    EXPECT_EQ(SnapshotUtils::FindSnapshot(1, &none), none.end());
    std::vector<Info> sorted{{1, "a"}, {3, "b"}, {9, "c"}};
    EXPECT_EQ(SnapshotUtils::FindSnapshot(3, &sorted)->name, "b");
    EXPECT_EQ(SnapshotUtils::FindSnapshot(4, &sorted), sorted.end());
    std::vector<Info> unsorted{{9, "c"}, {1, "a"}, {3, "b"}};
    EXPECT_EQ(SnapshotUtils::FindSnapshot(1, &unsorted)->name, "a");
}

TEST(IteratorWrapperTest, FillsUnderKeyAndByteLimits)
{
    auto source = []
    {
        std::vector<std::pair<Tuple, Tuple>> pairs;
        pairs.emplace_back(Bytes(2), Bytes(2)); // 4 bytes
        pairs.emplace_back(Bytes(3), Bytes(3)); // 6 bytes
        pairs.emplace_back(Bytes(1), Bytes(0)); // 1 byte
        return ListIterator(std::move(pairs));
    };

    ListIterator s1 = source();
    IteratorWrapper<Tuple> bySize(QueryLimit{QueryLimit::UNLIMITED_KEYS, 10}, &s1);
    EXPECT_EQ(bySize.Size(), 2u);
    EXPECT_TRUE(bySize.IsTruncated());
    EXPECT_EQ(s1.At(), 2u);

    ListIterator s2 = source();
    IteratorWrapper<ConstTuple> none(QueryLimit{0, QueryLimit::UNLIMITED_SIZE}, &s2);
    EXPECT_EQ(none.Size(), 0u);
    EXPECT_TRUE(none.IsTruncated());

    ListIterator s3 = source();
    s3.offline = true;
    IteratorTupleWrapper<Tuple> twice(QueryLimit{QueryLimit::UNLIMITED_KEYS, 10}, &s3);
    EXPECT_EQ(twice.Size(), 3u); // the second pass takes the pair the byte budget left
    EXPECT_FALSE(twice.IsTruncated());
    EXPECT_TRUE(twice.IsOffline());

    int n = 0;
    IteratorWrapper<Tuple> generated(QueryLimit{2, QueryLimit::UNLIMITED_SIZE});
    generated.Fill(
        [&n]() -> std::pair<Tuple, Tuple>
        {
            if (n == 5)
                return {};
            return {Tuple::Make(uint32_t(n++)), Tuple()};
        });
    EXPECT_EQ(generated.Size(), 2u);
    EXPECT_TRUE(generated.IsTruncated());
}

// ---- one suite over every tuple store --------------------------------------------------------------------

namespace
{
struct TupleEngine
{
    std::string name;
    std::function<std::shared_ptr<TupleKeyStore>(const boost::filesystem::path&)> make;
};

void PrintTo(const TupleEngine& engine, std::ostream* os)
{
    *os << engine.name;
}
} // namespace

class TupleKeyStoreConformance : public ::testing::TestWithParam<TupleEngine>
{
protected:
    void SetUp() override { m_store = GetParam().make(m_dir.Path() / "store"); }

    void PutAll(const std::vector<Tuple>& keys)
    {
        auto batch = m_store->CreateWriteBatch();
        for (const Tuple& k : keys)
            batch->Put(k, Tuple::Make("v"));
        m_store->Commit(batch);
    }

    std::vector<std::string> Query(const TupleRange& range, QueryLimit limit = {})
    {
        auto it = m_store->GetIterator(KeyRangeQuery(range, KeyRangeQuery::LIVE_SNAPSHOT, limit));
        return Texts(*it);
    }

    TempDir m_dir;
    std::shared_ptr<TupleKeyStore> m_store;
};

TEST_P(TupleKeyStoreConformance, LimitsSingletonsAndPrefixes)
{
    PutAll({Tuple::Make("a"), Tuple::Make("b"), Tuple::Make("c"), Tuple::Make("d"), Tuple::Make("e")});
    auto limited = m_store->GetIterator(
        KeyRangeQuery(TupleRange::EntireRange, KeyRangeQuery::LIVE_SNAPSHOT, {2, QueryLimit::UNLIMITED_SIZE}));
    EXPECT_TRUE(limited->IsTruncated());
    EXPECT_THAT(Texts(*limited), ElementsAre("(\"a.\")", "(\"b.\")"));
    auto all = m_store->GetIterator(KeyRangeQuery(TupleRange::EntireRange, KeyRangeQuery::LIVE_SNAPSHOT, {}));
    EXPECT_FALSE(all->IsTruncated());
    EXPECT_EQ(Texts(*all).size(), 5u);

    auto one = m_store->GetIterator(KeyRangeQuery::MakeSingleton(Tuple::Make("c")));
    EXPECT_THAT(Texts(*one), ElementsAre("(\"c.\")"));
    EXPECT_THAT(Texts(*m_store->GetIterator(KeyRangeQuery::MakeSingleton(Tuple::Make("cc")))), IsEmpty());

    PutAll({Tuple::Make(uint32_t(1)), Tuple::Make(uint32_t(1), "x"), Tuple::Make(uint32_t(1), "y", uint32_t(2)),
            Tuple::Make(uint32_t(2), "z")});
    EXPECT_THAT(Query(TupleRange::MakeEntireRange(Tuple::Make(uint32_t(1)))),
                ElementsAre("(1, \"x.\")", "(1, \"y.\", 2)"));
}

TEST_P(TupleKeyStoreConformance, CaseBatchesAndCopiedAnswers)
{
    PutAll({Tuple::Make("Key"), Tuple::Make("key")});
    EXPECT_EQ(Query(TupleRange::EntireRange).size(), 2u);

    auto batch = m_store->CreateWriteBatch();
    batch->Put(Tuple::Make("gone"), Tuple::Make("v"));
    batch->Delete(Tuple::Make("gone"));
    batch->PutRange(TupleRange::EntireRange);
    batch->DeleteRange(TupleRange::EntireRange);
    EXPECT_EQ(batch->GetCount(), 1u);
    int visits = 0;
    batch->Visit(
        [&](KeyStoreOperation op, const ConstTuple& key, const ConstTuple& value)
        {
            ++visits;
            EXPECT_EQ(op, KeyStoreOperation::Delete);
            EXPECT_EQ(key.ToPrettyString(), "(\"gone.\")");
            EXPECT_TRUE(value.IsEmpty());
        });
    EXPECT_EQ(visits, 1);

    auto before = m_store->GetIterator(KeyRangeQuery(TupleRange::EntireRange, KeyRangeQuery::LIVE_SNAPSHOT, {}));
    m_store->Commit(batch);
    PutAll({Tuple::Make("new")});
    EXPECT_EQ(Texts(*before).size(), 2u); // an answer is a copy
    EXPECT_THAT(Query(TupleRange::EntireRange), ElementsAre("(\"Key.\")", "(\"key.\")", "(\"new.\")"));

    TupleMemKeyStore other;
    EXPECT_THROW(m_store->Commit(other.CreateWriteBatch()), InvalidArgumentException);
}

INSTANTIATE_TEST_SUITE_P(Engines, TupleKeyStoreConformance,
                         ::testing::Values(TupleEngine{"TupleMemory", [](const boost::filesystem::path&)
                                                       { return std::make_shared<TupleMemKeyStore>(); }},
                                           TupleEngine{"TupleOverLMDB", [](const boost::filesystem::path& dir)
                                                       { return std::make_shared<LmdbTupleStore>(dir); }}),
                         [](const ::testing::TestParamInfo<TupleEngine>& info) { return info.param.name; });

TEST(TupleMemKeyStoreTest, DeleteAllEmptiesTheStore)
{
    TupleMemKeyStore store;
    auto batch = store.CreateWriteBatch();
    batch->Put(Tuple::Make("a"), Tuple::Make("1"));
    store.Commit(batch);
    store.DeleteAll();
    auto it = store.GetIterator(KeyRangeQuery(TupleRange::EntireRange, KeyRangeQuery::LIVE_SNAPSHOT, {}));
    EXPECT_FALSE(it->IsValid());
}
