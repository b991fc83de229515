// A put through the metadata store reaches the key store in one CommitWrites, in the stored layout, and
// reads back as application keys and values; on both engines.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MetaStore/MetaStore/MetaStore.h"
#include "MetaStore/MetaStore/MetaStoreAdapter.h"
#include "MetaStoreTestSupport.h"
#include "TestSupport/ThrownMessage.h"

using namespace MetaStoreTest;
using ::testing::ElementsAre;

namespace
{
class MainRoadTest : public ::testing::TestWithParam<Engine>
{
protected:
    void SetUp() override
    {
        keyStore = GetParam().open(dir.Path());
        MetaStoreParams params;
        params.keyStore = keyStore;
        store = std::make_unique<MetaStore>(params);
        store->RegisterStage(std::make_shared<MetaStoreAdapter>(&logger, keyStore, false));
        store->Init();
    }

    TempDir dir;
    Logger logger{"MetaStore"};
    std::shared_ptr<KeyStore> keyStore;
    std::unique_ptr<MetaStore> store;
};

TEST_P(MainRoadTest, PutReachesTheKeyStoreInOneCommitAndReadsBackUnboxed)
{
    store->Open();
    const uint64_t commitsBefore = keyStore->GetStats().commits;
    auto batch = store->CreateWriteBatch();
    batch->Put(T("a"), Tuple::Make(uint32_t(7)));
    batch->Put(T("b"), T("bee"));
    batch->Delete(T("c"));
    store->Commit(batch);
    EXPECT_EQ(keyStore->GetStats().commits, commitsBefore + 1);

    // Stored: 02 01 + key elements; value 0F <len> + the application value.
    const auto raw = RawEntries(*keyStore);
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(Hex(ConstTuple(raw[0].first)), "02 01 01 01 00 61 00");
    EXPECT_EQ(Hex(ConstTuple(raw[0].second)), "0F 05 03 07 00 00 00");

    EXPECT_THAT(ReadAll(*store), ElementsAre("(\"a\")=(7)", "(\"b\")=(\"bee\")"));
    store->Close();
    EXPECT_EQ(store->GetPerformance().store.commits, 1u);
}

TEST_P(MainRoadTest, ReadsAndWritesNeedAnOpenStore)
{
    EXPECT_EQ(ThrownMessage([&] { store->GetIterator(KeyRangeQuery::MakeSingleton(T("a"))); }),
              "The metadata store is not open.");
    EXPECT_EQ(ThrownMessage([&] { store->Commit(store->CreateWriteBatch()); }), "The metadata store is not open.");
    store->Open();
    store->Close();
    EXPECT_EQ(ThrownMessage([&] { store->Flush(); }), "The metadata store is not open.");
}

INSTANTIATE_TEST_SUITE_P(Engines, MainRoadTest, ::testing::ValuesIn(Engines()),
                         [](const auto& info) { return info.param.name; });
} // namespace
