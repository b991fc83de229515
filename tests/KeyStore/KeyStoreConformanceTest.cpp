// One suite of byte-level KeyStore behaviours, run over every engine so that they agree.

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/LMDBStore/LMDBStore.h"
#include "KeyStore/MemKeyStore/MemKeyStore.h"
#include "KeyStoreEngines.h"
#include "KeyStoreTestUtil.h"
#include "Settings/Setting.h"

using namespace KeyStoreTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class KeyStoreConformance : public ::testing::TestWithParam<EngineFactory>
{
protected:
    void SetUp() override { m_store = GetParam().make(m_dir.Path() / "store"); }
    void TearDown() override { m_store.reset(); }

    void PutAll(const std::vector<std::string>& texts)
    {
        auto batch = m_store->CreateWriteBatch();
        for (const auto& t : texts)
            batch->Put(R(K(t)), R("v" + t));
        m_store->CommitWrites(batch);
    }

    std::vector<std::string> Scan(const std::string& begin, const std::string& end)
    {
        const std::string b = begin.empty() ? std::string() : K(begin);
        const std::string e = end.empty() ? std::string() : K(end);
        auto it = m_store->GetIterator(KeyRange(R(b), R(e)), nullptr);
        return Forward(*it);
    }

    std::vector<std::string> ScanBack(const std::string& begin, const std::string& end)
    {
        const std::string b = begin.empty() ? std::string() : K(begin);
        const std::string e = end.empty() ? std::string() : K(end);
        auto it = m_store->GetReverseIterator(KeyRange(R(b), R(e)), nullptr);
        return Backward(*it);
    }

    TempDir m_dir;
    std::shared_ptr<KeyStore> m_store;
};

TEST_P(KeyStoreConformance, PutGetReplaceAndEmptyValue)
{
    m_store->Put(R(K("k")), R("x"));
    m_store->Put(R(K("k")), R("y"));
    EXPECT_EQ(ValueOf(*m_store, K("k")), "y");

    m_store->Put(R(K("e")), MemRange());
    EXPECT_TRUE(m_store->Exists(R(K("e")), nullptr));
    EXPECT_EQ(ValueOf(*m_store, K("e")), "");

    // Get copies into the caller's buffer from its start and returns exactly the copied bytes.
    MutableBuffer out(R("0123456789"));
    const MemRange got = m_store->Get(R(K("k")), &out, nullptr);
    EXPECT_EQ(got.ToString(), "y");
    EXPECT_EQ(got.Data(), out.Data());
}

TEST_P(KeyStoreConformance, MissingKeysAndEmptyKeys)
{
    MutableBuffer out;
    EXPECT_THROW(m_store->Get(R(K("nope")), &out, nullptr), std::out_of_range);
    EXPECT_FALSE(m_store->Exists(R(K("nope")), nullptr));
    EXPECT_NO_THROW(m_store->Delete(R(K("nope"))));

    EXPECT_THROW(m_store->Put(MemRange(), R("v")), std::invalid_argument);
    auto it = m_store->GetIterator(KeyRange(), nullptr);
    EXPECT_FALSE(it->IsValid());

    // A batch with an empty key is refused (when recorded or when committed) and writes nothing.
    auto batch = m_store->CreateWriteBatch();
    try
    {
        batch->Put(R(K("a")), R("1"));
        batch->Put(MemRange(), R("v"));
        m_store->CommitWrites(batch);
        ADD_FAILURE() << "empty key accepted";
    }
    catch (const std::invalid_argument&)
    {
    }
    EXPECT_FALSE(m_store->Exists(R(K("a")), nullptr));
}

TEST_P(KeyStoreConformance, BatchKeepsLastOperationPerKey)
{
    m_store->Put(R(K("old")), R("1"));
    auto batch = m_store->CreateWriteBatch();
    batch->Put(R(K("k")), R("a"));
    batch->Delete(R(K("k")));
    batch->Delete(R(K("j")));
    batch->Put(R(K("j")), R("b"));
    batch->Put(R(K("i")), R("c"));
    batch->Put(R(K("i")), R("d"));
    batch->Delete(R(K("old")));
    EXPECT_EQ(batch->GetCount(), 4u);

    std::vector<std::string> visited;
    batch->Visit(
        [&](KeyStoreOperation op, MemRange key, MemRange value)
        { visited.push_back((op == KeyStoreOperation::Put ? "put " : "del ") + Text(key) + "=" + value.ToString()); });
    EXPECT_THAT(visited, ElementsAre("put i=d", "put j=b", "del k=", "del old="));

    m_store->CommitWrites(batch);
    EXPECT_FALSE(m_store->Exists(R(K("k")), nullptr));
    EXPECT_FALSE(m_store->Exists(R(K("old")), nullptr));
    EXPECT_EQ(ValueOf(*m_store, K("j")), "b");
    EXPECT_EQ(ValueOf(*m_store, K("i")), "d");
}

// Random batches against a plain map: puts, deletes and repeated keys, one number written as u8, u32 or u64
// (keys equal under the tuple order, with different bytes: the bytes recorded first are the ones kept), the
// batch read between recordings, a visitor that records into the batch it visits, and the store after each
// commit.
TEST_P(KeyStoreConformance, BatchAgreesWithAMapModel)
{
    const uint32_t seed = 20261217;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    struct Recorded
    {
        std::string firstBytes;
        bool put = true;
        std::string value;
    };
    const auto encode = [&](uint64_t number)
    {
        const uint32_t width = number <= 0xFF ? random() % 3 : 1 + random() % 2;
        return width == 0   ? Tuple::Make(static_cast<uint8_t>(number)).ToString()
               : width == 1 ? Tuple::Make(static_cast<uint32_t>(number)).ToString()
                            : Tuple::Make(static_cast<uint64_t>(number)).ToString();
    };
    const auto describe = [](const std::string& key, bool put, const std::string& value) {
        return ConstTuple(key).ToPrettyString() + "/" + std::to_string(key.size()) + (put ? " = " + value : " deleted");
    };
    std::map<uint64_t, std::string> stored;
    for (int round = 0; round < 25; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        auto batch = m_store->CreateWriteBatch();
        std::map<uint64_t, Recorded> model;
        // Every fifth round is long, with long values: the batch settles and compacts on its own on the way.
        const bool longRound = round % 5 == 4;
        const int operations = 1 + static_cast<int>(random() % 300) + (longRound ? 6000 : 0);
        for (int i = 0; i < operations; ++i)
        {
            const uint64_t number = (random() % 80) * 5;
            const std::string key = encode(number);
            Recorded& recorded = model.try_emplace(number, Recorded{key, true, std::string()}).first->second;
            if (random() % 3 == 0)
            {
                batch->Delete(R(key));
                recorded.put = false;
                recorded.value.clear();
            }
            else
            {
                recorded.put = true;
                recorded.value = (longRound ? std::string(100, 'x') : std::string()) + std::to_string(random() % 1000);
                batch->Put(R(key), R(recorded.value));
            }
            if (random() % 64 == 0)
            {
                ASSERT_EQ(batch->GetCount(), model.size());
            }
        }
        if (round % 3 == 2)
        {
            batch->Visit(
                [&](KeyStoreOperation op, MemRange key, MemRange)
                {
                    if (op == KeyStoreOperation::Put)
                        batch->Put(key, R("again"));
                });
            for (auto& [number, recorded] : model)
                if (recorded.put)
                    recorded.value = "again";
        }
        std::vector<std::string> seen;
        batch->Visit([&](KeyStoreOperation op, MemRange key, MemRange value)
                     { seen.push_back(describe(key.ToString(), op == KeyStoreOperation::Put, value.ToString())); });
        std::vector<std::string> wanted;
        for (const auto& [number, recorded] : model)
            wanted.push_back(describe(recorded.firstBytes, recorded.put, recorded.value));
        ASSERT_EQ(seen, wanted);
        ASSERT_EQ(batch->GetCount(), model.size());

        m_store->CommitWrites(batch);
        for (const auto& [number, recorded] : model)
        {
            if (recorded.put)
                stored[number] = recorded.value;
            else
                stored.erase(number);
        }
        for (uint64_t number = 0; number < 400; number += 5)
        {
            const std::string key = Tuple::Make(static_cast<uint64_t>(number)).ToString();
            const auto it = stored.find(number);
            ASSERT_EQ(m_store->Exists(R(key), nullptr), it != stored.end()) << number;
            if (it != stored.end())
            {
                ASSERT_EQ(ValueOf(*m_store, key), it->second) << number;
            }
        }
    }
}

TEST_P(KeyStoreConformance, ForwardAndReverseRanges)
{
    PutAll({"a", "b", "c", "d"});
    EXPECT_THAT(Scan("b", "c"), ElementsAre("b", "c"));
    EXPECT_THAT(ScanBack("b", "c"), ElementsAre("c", "b"));
    EXPECT_THAT(ScanBack("b", "bb"), ElementsAre("b"));
    EXPECT_THAT(Scan("b", ""), ElementsAre("b", "c", "d"));
    EXPECT_THAT(Scan("", ""), ElementsAre("a", "b", "c", "d"));
    EXPECT_THAT(ScanBack("", ""), ElementsAre("d", "c", "b", "a"));
    EXPECT_THAT(ScanBack("", "zz"), ElementsAre("d", "c", "b", "a"));
    EXPECT_THAT(ScanBack("", "c"), ElementsAre("c", "b", "a"));
    EXPECT_THAT(Scan("e", ""), IsEmpty());
    EXPECT_THAT(ScanBack("", "0"), IsEmpty());
    EXPECT_THAT(Scan("bb", "cc"), ElementsAre("c"));

    // MoveFirst / MoveLast start again.
    auto it = m_store->GetIterator(KeyRange(R(K("b")), R(K("d"))), nullptr);
    it->MoveNext();
    it->MoveFirst();
    EXPECT_EQ(Text(it->GetKey()), "b");
    EXPECT_EQ(it->GetValue().ToString(), "vb");
    EXPECT_FALSE(it->IsTruncated());
    auto rit = m_store->GetReverseIterator(KeyRange(R(K("a")), R(K("c"))), nullptr);
    rit->MovePrev();
    rit->MoveLast();
    EXPECT_EQ(Text(rit->GetKey()), "c");
}

TEST_P(KeyStoreConformance, SnapshotsAndIteratorsDoNotSeeLaterWrites)
{
    m_store->Put(R(K("k1")), R("1"));
    auto snapshot = m_store->CreateSnapshot();
    auto before = m_store->GetIterator(KeyRange(), nullptr);
    m_store->Delete(R(K("k1")));
    m_store->Put(R(K("k2")), R("2"));

    EXPECT_TRUE(m_store->Exists(R(K("k1")), snapshot.get()));
    EXPECT_FALSE(m_store->Exists(R(K("k2")), snapshot.get()));
    EXPECT_EQ(ValueOf(*m_store, K("k1"), snapshot.get()), "1");
    EXPECT_FALSE(m_store->Exists(R(K("k1")), nullptr));
    EXPECT_THAT(Forward(*before), ElementsAre("k1"));

    auto fromSnapshot = m_store->GetIterator(KeyRange(), snapshot.get());
    EXPECT_EQ(m_store->GetStats().openSnapshots, 1u);
    m_store->ReleaseSnapshot(std::move(snapshot));
    EXPECT_EQ(m_store->GetStats().openSnapshots, 0u);
    // An iterator made from a released snapshot keeps working until it is destroyed.
    EXPECT_THAT(Forward(*fromSnapshot), ElementsAre("k1"));
    fromSnapshot.reset();
    before.reset();

    auto after = m_store->GetIterator(KeyRange(), nullptr);
    EXPECT_THAT(Forward(*after), ElementsAre("k2"));
    after.reset();
    EXPECT_EQ(m_store->GetStats().readTransactions, 0u);
}

TEST_P(KeyStoreConformance, ViewsStayGoodUntilTheIteratorMoves)
{
    PutAll({"a", "b"});
    auto it = m_store->GetIterator(KeyRange(), nullptr);
    const MemRange key = it->GetKey();
    const MemRange value = it->GetValue();
    m_store->Put(R(K("a")), R("changed"));
    m_store->Delete(R(K("b")));
    EXPECT_EQ(Text(key), "a");
    EXPECT_EQ(value.ToString(), "va");
}

TEST_P(KeyStoreConformance, CountersAndDeleteAll)
{
    const KeyStoreStats before = m_store->GetStats();
    PutAll({"a", "b", "c"});
    m_store->Delete(R(K("a")));
    const KeyStoreStats after = m_store->GetStats();
    EXPECT_EQ(after.puts - before.puts, 3u);
    EXPECT_EQ(after.deletes - before.deletes, 1u);
    EXPECT_GE(after.commits - before.commits, 2u);
    EXPECT_FALSE(after.wiredTigerStats.has_value());

    m_store->DeleteAll();
    EXPECT_THAT(Scan("", ""), IsEmpty());
    m_store->Put(R(K("z")), R("1"));
    EXPECT_THAT(Scan("", ""), ElementsAre("z"));
}

TEST_P(KeyStoreConformance, ReconfigureAndFlushChangeNothing)
{
    m_store->Put(R(K("a")), R("1"));
    m_store->Reconfigure(Config::SettingList());
    GetParam().flush(*m_store);
    EXPECT_EQ(ValueOf(*m_store, K("a")), "1");
    EXPECT_FALSE(m_store->CreateSnapshotScope().IsArmed());
}

INSTANTIATE_TEST_SUITE_P(Engines, KeyStoreConformance, ::testing::ValuesIn(AllByteEngines()),
                         [](const ::testing::TestParamInfo<EngineFactory>& info) { return info.param.name; });
