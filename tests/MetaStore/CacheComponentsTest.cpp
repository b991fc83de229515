// The small pieces of the metadata cache: its setting definitions, the stale mark in its record, and the
// eviction observers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/MetaStore/MetaStore.h"
#include "MetaStore/MetaStore/MetaStoreAdapter.h"
#include "MetaStore/MetaStoreCache/EvictionObserversManager.h"
#include "MetaStore/MetaStoreCache/KeyHelper.h"
#include "MetaStore/MetaStoreCache/MetaStoreCacheSettings.h"
#include "MetaStore/MetaStoreCache/StaleTimeProvider.h"
#include "MetaStoreTestSupport.h"
#include "TestSupport/ThrownMessage.h"

using namespace MetaStoreTest;
using ::testing::ElementsAre;

namespace
{
TEST(MetaStoreCacheSettingsTest, SevenDefinitionsWithTheirDefaultsAndBounds)
{
    const Config::SettingDefinitionList& definitions = Config::GetMetaStoreCacheSettings();
    EXPECT_EQ(&definitions, &Config::GetMetaStoreCacheSettings());
    std::vector<std::string> names;
    for (const auto& definition : definitions)
        names.push_back(definition.GetFullName() + "=" +
                        Config::Setting::ToString(definition.GetTemplate().GetDefault()));
    EXPECT_THAT(names,
                ElementsAre("MetaStore.OfflineMode=0", "MetaStore.CacheSize=5368709120", "MetaStore.EvictorEnabled=1",
                            "MetaStore.NonEvictableThreshold=90", "MetaStore.EvictorBatchKeys=256",
                            "MetaStore.PrefetcherBatchSize=2097152", "MetaStore.PrefetcherFrontendTimeout=75000"));
    auto accepts = [&](size_t index, const TupleElement& value)
    { return definitions[index].GetTemplate().GetValidator()(value); };
    struct Case
    {
        size_t index;
        TupleElement value;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {1, TupleElement(uint64_t(107374182400ull)), true},
        {1, TupleElement(uint64_t(107374182401ull)), false},
        {4, TupleElement(uint32_t(0)), false},
        {4, TupleElement(uint32_t(257)), false},
        {4, TupleElement(uint32_t(256)), true},
        {6, TupleElement(uint64_t(0)), false},
        {6, TupleElement(uint64_t(1800000)), true},
        {0, TupleElement(uint32_t(2)), false},
        {3, TupleElement(uint64_t(50)), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(accepts(c.index, c.value), c.accepted) << names[c.index];
    for (const auto& definition : definitions)
    {
        EXPECT_EQ(definition.GetTemplate().GetEncryption(), Config::SettingTemplate::Bootstrap);
        EXPECT_EQ(definition.GetTemplate().GetLocality(), definition.GetFullName() == "MetaStore.CacheSize"
                                                              ? Config::SettingTemplate::LocalAndGlobal
                                                              : Config::SettingTemplate::LocalOnly);
    }
}

TEST(StaleTimeProviderTest, TheMarkLivesInItsRecordAndSurvivesAReload)
{
    Logger logger("MetaStore");
    auto keyStore = std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>());
    MetaStoreParams params;
    params.keyStore = keyStore;
    MetaStore store(params);
    auto adapter = std::make_shared<MetaStoreAdapter>(&logger, keyStore, false);
    store.RegisterStage(adapter);
    store.Init();
    store.Open();
    const uint64_t commits = keyStore->GetStats().commits;

    StaleTimeProvider provider(adapter.get(), adapter.get());
    provider.Load();
    EXPECT_FALSE(provider.Get());
    provider.Reset();
    EXPECT_EQ(keyStore->GetStats().commits, commits);
    provider.Set(0);
    EXPECT_EQ(provider.Get(), std::optional<uint64_t>(0));
    provider.Set(41);

    StaleTimeProvider reloaded(adapter.get(), adapter.get());
    reloaded.Load();
    EXPECT_EQ(reloaded.Get(), std::optional<uint64_t>(41));
    const auto raw = RawEntries(*keyStore);
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(Hex(ConstTuple(raw[0].first)), "02 55 02 55");
    reloaded.Reset();
    EXPECT_FALSE(reloaded.Get());
    EXPECT_TRUE(RawEntries(*keyStore).empty());
    store.Close();
}

TEST(EvictionObserversManagerTest, IdsFiltersAndOrder)
{
    EvictionObserversManager manager;
    std::vector<std::string> told;
    auto observer = [&](const std::string& name, bool accept)
    {
        return manager.RegisterEvictionObserver(
            [accept](const BoxedRange&) { return accept; }, [&told, name](const BoxedRange& range)
            { told.push_back(name + " " + range.Begin().Unboxed().ToPrettyString()); });
    };
    manager.OnKeyRangeEvicted(BoxedRange::MakeSingleton(BoxedKey::FromUnboxed(KeyPartition::App, T("x"))));
    EXPECT_EQ(observer("first", true), 1u);
    EXPECT_EQ(observer("refusing", false), 2u);
    EXPECT_EQ(observer("third", true), 3u);
    manager.DeregisterEvictionObserver(1);
    EXPECT_EQ(ThrownMessage([&] { manager.DeregisterEvictionObserver(1); }), "Invalid registration id");
    EXPECT_EQ(observer("fourth", true), 4u);
    manager.OnKeyRangeEvicted(BoxedRange::MakeSingleton(BoxedKey::FromUnboxed(KeyPartition::App, T("k"))));
    EXPECT_THAT(told, ElementsAre("third (\"k\")", "fourth (\"k\")"));
}
} // namespace
