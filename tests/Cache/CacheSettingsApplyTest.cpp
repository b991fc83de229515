// The data cache actor's settings record: what each "DataCache" setting does to it at start and on change,
// the size rules, the resize scheduling and its retries, the effective configuration and the apply status,
// and the back end's limit events.

#include <gtest/gtest.h>

#include "AdapterFixture.h"
#include "BlockStore/Cache/CachePerformance.h"
#include "BlockStore/Common/PutRequest.h"

namespace
{

using namespace CacheTest;
using BlockStore::CacheAdapter;
using BlockStore::CacheControl;
using BlockStore::CacheSettings;

constexpr uint64_t MIB = uint64_t(1) << 20;
constexpr uint64_t PAGE = REQUEST_BLOCK_SIZE + 1024;

class CacheSettingsApplyTest : public AdapterFixture
{
protected:
    // The record, read on the actor's own thread between calls.
    CacheSettings Record() { return adapter->GetSettings(); }
    void SetConfig(const Config::SettingList& settings) { Control(&Config::Configurable::SetConfig, settings); }
    std::string Effective(const char* key)
    {
        const Config::EffectiveConfigMap map = Control(&Config::Configurable::GetVariableEffectiveConfig);
        const auto found = map.find(std::string("DataCache.") + key);
        if (found == map.end())
            return "<absent>";
        const std::optional<Config::Setting>& value = found->second.effectiveValue;
        return value ? value->ToString() : "<empty>";
    }
    // "<name> <status> '<message>' '<code>' <restart>" per entry.
    std::vector<std::string> Status()
    {
        std::vector<std::string> lines;
        for (const auto& [name, status] : Control(&Config::Configurable::GetConfigStatus))
            lines.push_back(name + " " + std::to_string(status.status) + " '" + status.message + "' '" + status.code +
                            "' " + (status.restartNeeded ? "restart" : "now"));
        return lines;
    }
    std::string PinnedPut(uint32_t first, uint32_t end)
    {
        BlockStore::PutRequest request;
        request.fileId = file;
        request.flags = BlockStore::PutRequest::PIN_BLOCKS;
        for (uint32_t id = first; id < end; ++id)
            request.blocks.push_back(MakeBlock(id, 1));
        return ThrownMessage(
            [&] { ExternCall(MessagePriority::Normal, adapterRef, &BlockStore::BlockStoreBase::Put, &request); });
    }
};

// The section's defaults (the cache left off, so that nothing grows to 25 GiB): "Capacity" comes first in name
// order and gives four pages, then "Size" decides.
TEST_F(CacheSettingsApplyTest, TheDefaultsGiveTwentyFiveGibibytes)
{
    ASSERT_EQ(MakeAdapter({.settings = {CacheSetting("Size", 25600), CacheSetting("Enabled", 0)}}), NOTHING_THROWN);
    const CacheSettings record = Record();
    EXPECT_EQ(record.pageSize, PAGE);
    EXPECT_EQ(record.size, 26843545600u);
    EXPECT_EQ(record.GetPageCount(), 26843545600u / PAGE);
    EXPECT_FALSE(record.enabled);
    EXPECT_FALSE(record.inMemory);
    EXPECT_EQ(record.uploadDelay, 2000u);
    EXPECT_EQ(record.scheduleUploadInterval, 500u);
    EXPECT_EQ(record.pageIndexFlushInterval, 5u);
    EXPECT_EQ(record.retryResizeInterval, 10000u);
    EXPECT_FALSE(adapter->IsActive());
}

// Each setting as the manager delivers it on change: the key alone decides (the section is not compared),
// values of another type and keys the record has no field for change nothing.
TEST_F(CacheSettingsApplyTest, EachSettingChangesItsOwnField)
{
    ASSERT_EQ(MakeAdapter(), NOTHING_THROWN);
    struct Row
    {
        Config::Setting setting;
        std::function<std::string(const CacheSettings&)> field;
        std::string expected;
    };
    const auto number = [](uint64_t CacheSettings::*member)
    { return [member](const CacheSettings& s) { return std::to_string(s.*member); }; };
    const auto text = [](std::string CacheSettings::*member)
    { return [member](const CacheSettings& s) { return s.*member; }; };
    const std::vector<Row> rows = {
        {CacheSetting("UploadDelay", 7), number(&CacheSettings::uploadDelay), "7"},
        {CacheSetting("ScheduleUploadInterval", 9), number(&CacheSettings::scheduleUploadInterval), "9"},
        {CacheSetting("PageIndexFlushInterval", 0), number(&CacheSettings::pageIndexFlushInterval), "0"},
        {CacheSetting("RetryResizeInterval", 0), number(&CacheSettings::retryResizeInterval), "0"},
        {CacheSetting("Id", "an id"), text(&CacheSettings::id), "an id"},
        {CacheSetting("LocationEffective", "/effective"), text(&CacheSettings::effectiveLocation), "/effective"},
        {Config::Setting("Other.UploadDelay", uint32_t(11)), number(&CacheSettings::uploadDelay), "11"},
        {CacheSetting("UploadDelay", "twelve"), number(&CacheSettings::uploadDelay), "11"},
        {CacheSetting("Size", 2), number(&CacheSettings::size), std::to_string(2 * MIB)},
        {Config::Setting("DataCache.Capacity", uint64_t(1)), number(&CacheSettings::size), std::to_string(4 * PAGE)},
        {Config::Setting("DataCache.Capacity", uint64_t(100 * PAGE + 5)), number(&CacheSettings::size),
         std::to_string(100 * PAGE + 5)},
        {CacheSetting("Size", 1), number(&CacheSettings::size), std::to_string(MIB)},
        {CacheSetting("Enabled", 0),
         [this](const CacheSettings& s) { return std::to_string(s.enabled) + std::to_string(adapter->IsActive()); },
         "01"},
        {CacheSetting("Persistence", "memory"), [](const CacheSettings& s) { return std::to_string(s.inMemory); }, "0"},
    };
    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE(rows[i].setting.GetFullName() + " row " + std::to_string(i));
        SetConfig({rows[i].setting});
        EXPECT_EQ(rows[i].field(Record()), rows[i].expected);
    }
    EXPECT_EQ(Record().GetPageCount(), MIB / PAGE);
}

TEST_F(CacheSettingsApplyTest, OverridesReplaceListedSettingsOnly)
{
    Config::SettingList section = DataCacheSection();
    const Config::SettingList before = section;
    CacheAdapter::OverrideSettings(&section, {CacheSetting("Persistence", "memory"), CacheSetting("Unknown", 3)});
    ASSERT_EQ(section.size(), before.size());
    for (size_t i = 0; i < section.size(); ++i)
    {
        SCOPED_TRACE(section[i].GetFullName());
        EXPECT_EQ(section[i].GetFullName(), before[i].GetFullName());
        EXPECT_EQ(section[i].ToString(),
                  section[i].GetFullName() == "DataCache.Persistence" ? "memory" : before[i].ToString());
    }
    CacheAdapter::OverrideSettings(&section, {});
    Config::SettingList empty;
    CacheAdapter::OverrideSettings(&empty, {CacheSetting("Size", 1)});
    EXPECT_TRUE(empty.empty());
    // The in-memory factory's override wins over a configured "disk".
    ASSERT_EQ(MakeAdapter({.inMemory = true, .settings = {CacheSetting("Persistence", "disk")}}), NOTHING_THROWN);
    EXPECT_TRUE(Record().inMemory);
}

TEST_F(CacheSettingsApplyTest, TheEffectiveSizeIsReportedOnlyWhileTheCacheRuns)
{
    ASSERT_EQ(MakeAdapter({.settings = {CacheSetting("Enabled", 0)}}), NOTHING_THROWN);
    EXPECT_EQ(Effective("Size"), "<empty>");
    EXPECT_EQ(Effective("Capacity"), "<empty>");
    EXPECT_EQ(Effective("Location"), "");
    const std::string id = Record().id;
    EXPECT_EQ(Effective("Id"), id);
    EXPECT_EQ(Effective("Enabled"), "<absent>");

    ASSERT_EQ(MakeAdapter(), NOTHING_THROWN);
    const uint64_t capacity = adapter->GetEngine()->GetConfiguredCapacity();
    ASSERT_GT(capacity, 0u);
    EXPECT_EQ(Effective("Size"), std::to_string((capacity + MIB - 1) / MIB));
    EXPECT_EQ(Effective("Capacity"), std::to_string(capacity));
    EXPECT_EQ(Effective("Id"), Record().id);
    EXPECT_FALSE(Record().id.empty());
}

// A location that cannot be used is reported with its reason and a restart; a new "Location" clears the
// reason but keeps the restart until the relocation happens.
TEST_F(CacheSettingsApplyTest, TheLocationStatusWaitsForTheNextEnable)
{
    ASSERT_EQ(MakeAdapter(), NOTHING_THROWN);
    EXPECT_EQ(Status(), std::vector<std::string>{});
    const std::string missing = (dir.Path() / "missing").string();
    ASSERT_EQ(MakeAdapter({.settings = {CacheSetting("Location", missing)}}), NOTHING_THROWN);
    EXPECT_EQ(Status(), std::vector<std::string>{"DataCache.Location 1 'The user specified cache location " + missing +
                                                 " does not exist. Specify an existing location and try again.' "
                                                 "'Cache.Location.NotFound' restart"});
    SetConfig({CacheSetting("Location", (dir.Path() / "other").string())});
    EXPECT_EQ(Status(), std::vector<std::string>{"DataCache.Location 0 '' '' restart"});
    SetConfig({CacheSetting("Location", "")});
    EXPECT_EQ(Status(), std::vector<std::string>{});
}

TEST_F(CacheSettingsApplyTest, SizesNeverGoBelowFourPages)
{
    ASSERT_EQ(MakeAdapter({.settings = {CacheSetting("Enabled", 0)}}), NOTHING_THROWN);
    const std::pair<uint64_t, uint64_t> rows[] = {
        {0, 4 * PAGE}, {1, 4 * PAGE}, {4 * PAGE - 1, 4 * PAGE}, {4 * PAGE, 4 * PAGE}, {10 * PAGE + 1, 10 * PAGE + 1},
    };
    for (const auto& [bytes, size] : rows)
    {
        SCOPED_TRACE(bytes);
        SetConfig({Config::Setting("DataCache.Capacity", bytes)});
        EXPECT_EQ(Record().size, size);
        EXPECT_EQ(Record().GetPageCount(), size / PAGE);
        // A disabled cache only records the size; the next enable applies it.
        EXPECT_FALSE(adapter->IsResizePending());
    }
}

// A resize that cannot finish is retried after RetryResizeInterval, never sooner than a second: a retry at
// once would try again and again at high priority while the pinned data stays.
TEST_F(CacheSettingsApplyTest, AResizeThatCannotFinishIsRetriedNoSoonerThanASecond)
{
    const std::pair<uint64_t, uint64_t> delays[] = {{0, 1000}, {1, 1000}, {999, 1000}, {1000, 1000}, {10000, 10000}};
    for (const auto& [interval, delay] : delays)
        EXPECT_EQ(CacheAdapter::RetryResizeDelay(interval), delay) << interval;

    ASSERT_EQ(MakeAdapter({.settings = {CacheSetting("RetryResizeInterval", 0)}}), NOTHING_THROWN);
    ASSERT_EQ(PinnedPut(0, 40), NOTHING_THROWN);
    SetConfig({Config::Setting("DataCache.Capacity", uint64_t(20 * PAGE))});
    Control(&CacheControl::ResizeCache);
    EXPECT_EQ(Status(), std::vector<std::string>{"DataCache.Size 1 'Cannot shrink cache due to 'pinned' data or "
                                                 "disconnected cloud backend.' 'Cache.Size.RetryShrink' now"});
    // The retry waits: the calls after the failed resize find it pending and no resize has run since.
    const uint64_t resizes = Control(&CacheControl::GetCachePerformance).resizeRequests;
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(adapter->IsResizePending());
        Info();
    }
    EXPECT_EQ(Control(&CacheControl::GetCachePerformance).resizeRequests, resizes);
    // Back at the size it has, the cache has nothing left to retry: the status is clear.
    SetConfig({CacheSetting("Size", 1)});
    Control(&CacheControl::ResizeCache);
    EXPECT_EQ(Status(), std::vector<std::string>{});
}

// The file grows in 200 MiB steps, cut at the configured page count, unless the engine needs pages now.
TEST_F(CacheSettingsApplyTest, TheFileGrowsInStepsOfTwoHundredMebibytes)
{
    ASSERT_EQ(MakeAdapter({.settings = {CacheSetting("Size", 1024)}}), NOTHING_THROWN);
    const uint64_t step = BlockStore::Cache::EXPAND_CHUNK_SIZE / PAGE;
    const uint64_t configured = 1024 * MIB / PAGE;
    ASSERT_FALSE(adapter->GetEngine()->NeedsExpand());
    struct Row
    {
        uint64_t initialized, total;
        bool expand;
        uint64_t pages;
    };
    // (ceil so that the byte distance is at least 200 MiB)
    const uint64_t apart = (BlockStore::Cache::EXPAND_CHUNK_SIZE + PAGE - 1) / PAGE;
    const Row rows[] = {
        {0, apart, false, 0},
        {0, apart - 1, true, apart - 1 + step},
        {100, 100, true, 100 + step},
        {configured - 10, configured - 5, true, configured},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.initialized) + "/" + std::to_string(row.total));
        uint64_t pages = 0;
        EXPECT_EQ(adapter->ShouldRequestExpand(row.initialized, row.total, nullptr), row.expand);
        EXPECT_EQ(adapter->ShouldRequestExpand(row.initialized, row.total, &pages), row.expand);
        EXPECT_EQ(pages, row.pages);
    }
}

// 80 % of the configured size, computed in single precision as the record always was.
TEST_F(CacheSettingsApplyTest, ThePinnableShareIsComputedInSinglePrecision)
{
    ASSERT_EQ(MakeAdapter({.settings = {CacheSetting("Size", 1536)}}), NOTHING_THROWN);
    EXPECT_EQ(Info().maxPinnableSize, 1288490240u);
    EXPECT_EQ(Info().maxConfiguredSize, 1536 * MIB);
}

TEST_F(CacheSettingsApplyTest, MaintenanceOfAStoppedCache)
{
    ASSERT_EQ(MakeAdapter({.settings = {CacheSetting("Enabled", 0)}}), NOTHING_THROWN);
    EXPECT_EQ(ThrownMessage([&] { Control(&CacheControl::DropCache); }), NOTHING_THROWN);
    EXPECT_EQ(ThrownMessage([&] { Control(&CacheControl::PruneCache); }), "Cache stopping.");
    EXPECT_EQ(ThrownMessage([&] { Control(&CacheControl::ResizeCache); }), NOTHING_THROWN);
}

TEST_F(CacheSettingsApplyTest, LimitEventsReachTheRunningEngineOnly)
{
    ASSERT_EQ(MakeAdapter({.settings = {CacheSetting("Enabled", 0)}}), NOTHING_THROWN);
    EXPECT_EQ(ThrownMessage([&] { Control(&CacheControl::OnPutLimitChanged, 0u); }), NOTHING_THROWN);
    EXPECT_EQ(ThrownMessage([&] { Control(&CacheControl::OnGetLimitChanged, 0u); }), NOTHING_THROWN);

    ASSERT_EQ(MakeAdapter(), NOTHING_THROWN);
    const uint64_t running = Control(&CacheControl::GetCachePerformance).backendWritesLimit;
    EXPECT_GT(running, 0u);
    Control(&CacheControl::OnPutLimitChanged, 0u);
    EXPECT_EQ(Control(&CacheControl::GetCachePerformance).backendWritesLimit, 0u);
    Control(&CacheControl::OnPutLimitChanged, 32u);
    EXPECT_GT(Control(&CacheControl::GetCachePerformance).backendWritesLimit, 0u);
}

} // namespace
