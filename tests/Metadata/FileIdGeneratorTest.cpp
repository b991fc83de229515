// The file id generator: the counter record's bytes, its bounds written ahead of use, hints and reserved
// ids, over the in-memory tuple store; and on LMDB a writer killed with SIGKILL at random points and
// started again many times never hands out an id twice, with the record as mdb_dump shows it.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>

#include "KeyStore/Common/KeyRangeQuery.h"
#include "KeyStore/MemKeyStore/TupleMemKeyStore.h"
#include "KvTestUtil.h"
#include "Metadata/VersionFileIdGenerator.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/LmdbTupleStore.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/ThrownMessage.h"

namespace
{
// Counts the commits and flushes that reach the store.
class CountingStore : public TupleKeyStore
{
public:
    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override { return inner.CreateWriteBatch(); }
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override
    {
        ++commits;
        inner.Commit(std::move(batch));
    }
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override
    {
        return inner.GetIterator(query);
    }
    void Flush() override { ++flushes; }

    std::optional<Version> Stored(NodeId node) const
    {
        auto it = inner.GetIterator(KeyRangeQuery::MakeSingleton(VersionFileIdGenerator::MakeKey(node)));
        it->MoveFirst();
        if (!it->IsValid())
            return std::nullopt;
        return it->GetValue().Get(0).AsVersion();
    }

    TupleMemKeyStore inner;
    int commits = 0;
    int flushes = 0;
};

FileId Id(uint32_t node, uint64_t counter)
{
    return FileId(Version(NodeId(node), counter));
}

const NodeId Node(3);
} // namespace

TEST(FileIdGeneratorTest, CounterRecordBytes)
{
    // (u8 0, u8 5, u32 node) -> (Version).
    EXPECT_EQ(KvTest::Hex(VersionFileIdGenerator::MakeKey(NodeId(0x01020304))),
              KvTest::Hex(Tuple::Make(uint8_t(0), uint8_t(5), uint32_t(0x01020304))));
    CountingStore store;
    VersionFileIdGenerator generator(&store, Node);
    generator.Open();
    generator.Generate(FileIdEntry::Empty());
    EXPECT_EQ(KvTest::Hex(Tuple::Make(*store.Stored(Node))), KvTest::Hex(Tuple::Make(Version(Node, 10001))));
}

TEST(FileIdGeneratorTest, BoundsAreWrittenAheadAndCloseSavesExactly)
{
    CountingStore store;
    {
        VersionFileIdGenerator generator(&store, Node);
        generator.Open();
        EXPECT_EQ(store.commits, 0) << "a first start writes nothing";
        EXPECT_EQ(generator.GetNext(FileId()), Id(3, 1));
        EXPECT_EQ(generator.Generate(FileIdEntry::Empty()), Id(3, 1));
        EXPECT_EQ(store.Stored(Node), Version(Node, 10001));
        EXPECT_EQ(store.flushes, 1) << "the bound is durable before an id below it goes out";
        EXPECT_EQ(generator.Generate(FileIdEntry(Id(3, 1), "x")), Id(3, 2));
        EXPECT_EQ(store.commits, 1);
        for (uint64_t i = 3; i <= 10000; ++i)
            generator.Generate(FileIdEntry::Empty());
        EXPECT_EQ(store.commits, 1);
        EXPECT_EQ(generator.Generate(FileIdEntry::Empty()), Id(3, 10001));
        EXPECT_EQ(store.Stored(Node), Version(Node, 20001));
        EXPECT_EQ(generator.GetNext(Id(9, 41)), Id(9, 42));
        generator.Close();
        EXPECT_EQ(store.Stored(Node), Version(Node, 10002));
    }
    VersionFileIdGenerator again(&store, Node);
    again.Open();
    EXPECT_EQ(again.Generate(FileIdEntry::Empty()), Id(3, 10002)) << "no gap after an orderly close";
}

TEST(FileIdGeneratorTest, HintsAndReservedIds)
{
    struct Case
    {
        const char* what;
        std::optional<Version> stored;
        Version hint;
        FileId first;
        bool persistedAtOpen;
    };
    const Case cases[] = {
        {"larger hint, no record", std::nullopt, Version(Node, 500), Id(3, 500), true},
        {"larger hint", Version(Node, 40), Version(Node, 500), Id(3, 500), true},
        {"equal hint", Version(Node, 500), Version(Node, 500), Id(3, 500), false},
        {"smaller hint", Version(Node, 900), Version(Node, 500), Id(3, 900), false},
    };
    for (const Case& c : cases)
    {
        CountingStore store;
        if (c.stored)
        {
            auto batch = store.CreateWriteBatch();
            batch->Put(VersionFileIdGenerator::MakeKey(Node), Tuple::Make(*c.stored));
            store.Commit(batch);
            store.commits = 0;
        }
        VersionFileIdGenerator generator(&store, Node, c.hint);
        generator.Open();
        EXPECT_EQ(store.commits, c.persistedAtOpen ? 1 : 0) << c.what;
        EXPECT_EQ(generator.Generate(FileIdEntry::Empty()), c.first) << c.what;
    }

    CountingStore store;
    VersionFileIdGenerator other(&store, Node, Version(NodeId(4), 7));
    EXPECT_EQ(ThrownMessage([&] { other.Open(); }), "Node ID mismatch between hinted next file ID and persisted one");

    const FileIdEntry audit(Id(0, 1), ".audit");
    VersionFileIdGenerator generator(&store, Node, std::nullopt, {{audit, Id(0, 77)}});
    generator.Open();
    EXPECT_EQ(generator.Generate(audit), Id(0, 77));
    EXPECT_EQ(generator.Generate(audit), Id(0, 77));
    EXPECT_EQ(generator.Generate(FileIdEntry(Id(0, 1), ".Audit")), Id(3, 1)) << "another name takes a counter id";
    EXPECT_EQ(generator.Generate(FileIdEntry::Empty()), Id(3, 2));
}

// Generates ids for ever, reporting each after Generate returned it.
VELOR_TEST_CHILD(FileIdWriter)
{
    LmdbTupleStore store(std::getenv("VELOR_FILE_ID_DIR"));
    VersionFileIdGenerator generator(&store, Node);
    generator.Open();
    for (;;)
        ReportToParent(ToString(generator.Generate(FileIdEntry::Empty())));
}

TEST(FileIdGeneratorTest, KilledWritersNeverRepeatAnId)
{
    TempDir dir;
    std::set<std::string> seen;
    uint64_t lastBound = 0;
    for (int round = 0; round < 8; ++round)
    {
        std::vector<std::string> reports;
        {
            ChildProcess child("FileIdWriter", {"VELOR_FILE_ID_DIR=" + dir.Path().string()});
            // Some rounds cross a bound; the kill lands wherever the child then is.
            const int wanted = 1 + (round * 7919) % 14000;
            for (int i = 0; i < wanted; ++i)
            {
                auto line = child.ReadReport(std::chrono::seconds(60));
                ASSERT_TRUE(line) << "the writer stopped reporting";
                reports.push_back(*line);
            }
            child.Kill();
            for (auto& line : child.Drain(std::chrono::seconds(60)))
                reports.push_back(line);
        }
        ASSERT_FALSE(reports.empty());
        const FileId first = FileId::FromString(reports.front());
        EXPECT_GE(first.GetVersion().GetValue(), lastBound) << "a restart resumes at the persisted bound";
        for (const auto& id : reports)
            EXPECT_TRUE(seen.insert(id).second) << "id handed out twice: " << id << " in round " << round;
        LmdbTupleStore store(dir.Path());
        auto it = store.GetIterator(KeyRangeQuery::MakeSingleton(VersionFileIdGenerator::MakeKey(Node)));
        it->MoveFirst();
        ASSERT_TRUE(it->IsValid());
        lastBound = it->GetValue().Get(0).AsVersion().GetValue();
        EXPECT_GT(lastBound, FileId::FromString(reports.back()).GetVersion().GetValue());
    }

    // mdb_dump shows the one counter record under its key.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(("mdb_dump '" + dir.Path().string() + "' 2>&1").c_str(), "r"),
                                               ::pclose);
    std::string out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        out.append(buffer, n);
    EXPECT_NE(out.find("\n " + KvTest::Hex(VersionFileIdGenerator::MakeKey(Node)) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n " + KvTest::Hex(Tuple::Make(Version(Node, lastBound))) + "\n"), std::string::npos) << out;
}
