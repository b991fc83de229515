// Assembly of the client stack.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ClientStack.h"
#include "MetaStore/MetaStoreCache/MetaStoreCache.h"
#include "MetaStoreTestSupport.h"
#include "TestSupport/ThrownMessage.h"

using namespace MetaStoreTest;
using ::testing::ElementsAre;

namespace
{
std::vector<std::string> StageNames(const MetaStore& store)
{
    std::vector<std::string> names;
    for (const auto& stage : store.GetStages())
        names.push_back(stage->GetName());
    return names;
}

TEST(BuilderTest, ClientStackOrderAndLoggerNames)
{
    ClientStack stack(std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>()), 5);
    EXPECT_THAT(StageNames(*stack.store),
                ElementsAre("MetaStore.PartialValues", "MetaStore.Version", "MetaStore.ClientSynchronizer",
                            "MetaStore.Cache", "MetaStore.Procedure", "MetaStore.View", "MetaStore.Index",
                            "MetaStore.Hash", "MetaStore.Adapter"));
}

class NoViewBuilder : public TestBuilder
{
public:
    using TestBuilder::TestBuilder;
    std::shared_ptr<MetaStoreStage> BuildView() override { return nullptr; }
};

TEST(BuilderTest, AStageLeftOutKeepsTheOthersInOrder)
{
    ClientMetaStoreParams params(std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>()), 5, nullptr, {}, {},
                                 false);
    MetaStore store(params.metaStoreParams);
    NoViewBuilder builder(params);
    BuildClientMetaStoreStack(&store, params, &builder);
    store.Init();
    const std::vector<std::string> names = StageNames(store);
    EXPECT_EQ(names.size(), 8u);
    EXPECT_EQ(names[4], "MetaStore.Procedure");
    EXPECT_EQ(names[5], "MetaStore.Index");
}

TEST(BuilderTest, StagesOfLaterPartsAreNotBuiltYet)
{
    ClientMetaStoreParams params(std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>()), 5, nullptr, {}, {},
                                 false);
    try
    {
        BuildClientMetaStore(params);
        FAIL() << "built";
    }
    catch (const NotImplementedException& e)
    {
        // The cache is built; the snapshot stage, registered next, is not yet.
        EXPECT_THAT(GetExceptionShortWhat(e), ::testing::HasSubstr("Snapshot"));
    }
    ClientMetaStoreBuilder builder(params);
    auto cache = builder.BuildCache(nullptr, nullptr, {});
    EXPECT_NE(dynamic_cast<MetaStoreCache*>(cache.get()), nullptr);
    EXPECT_EQ(cache->GetName(), "MetaStore.Cache");
}

TEST(BuilderTest, SnapshotFilterSeesApplicationKeysAndValues)
{
    MetaStoreSnapshotParams params;
    EXPECT_TRUE(
        WrapSnapshotParams(params).filter(BoxedKey::FromUnboxed(1, T("k")), BoxedValue::FromUnboxed(T("v"), nullptr)));
    std::vector<std::string> seen;
    params.filter = [&](const ConstKeyValue& entry)
    {
        seen.push_back(entry.key.ToPrettyString() + entry.value.ToPrettyString());
        return false;
    };
    params.batchCount = 7;
    const MetaStoreSnapshot::Params wrapped = WrapSnapshotParams(params);
    EXPECT_EQ(wrapped.batchCount, 7u);
    EXPECT_FALSE(wrapped.filter(BoxedKey::FromUnboxed(1, T("k")), BoxedValue::FromUnboxed(T("v"), nullptr)));
    EXPECT_THAT(seen, ElementsAre("(\"k\")(\"v\")"));
    EXPECT_THAT(BoxAppRanges({TupleRange(T("a"), T("b"))})[0].ToString(), "{[App|1](\"a\"), [App|1](\"b\")}");
}
} // namespace
