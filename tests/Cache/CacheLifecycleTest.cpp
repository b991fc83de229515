// The data cache actor's lifecycle as the engine builds it: the two factory functions, start, enable and
// disable with their listeners, reopening over the same folder, recycling a cache that cannot be opened,
// the location checks, and relocation, which removes only what a cache is made of.

#include <fstream>

#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AdapterFixture.h"
#include "DevSupport/DebugPointNames.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SetDebugCondition.h"

using namespace BlockStore;
using namespace CacheTest;
namespace fs = boost::filesystem;

namespace
{

// Collects the states a cache-enabled listener hears.
class EnabledListener : public EventHandlerBase<bool>
{
public:
    void operator()(bool enabled) const override
    {
        std::lock_guard lock(mutex);
        heard.push_back(enabled);
    }
    bool Equals(const EventHandlerBase<bool>* other) const override { return other == this; }
    std::vector<bool> Heard() const
    {
        std::lock_guard lock(mutex);
        return heard;
    }

private:
    mutable std::mutex mutex;
    mutable std::vector<bool> heard;
};

class CacheLifecycleTest : public AdapterFixture
{
protected:
    // Waits for the messages the actor and the configuration manager sent before now.
    void Settle()
    {
        ExternCall(MessagePriority::Normal, configRef, &ConfigManagerBase::GetTargetConfig, std::string("DataCache"));
        Info();
    }
    std::string LocalValue(const std::string& key)
    {
        Config::Setting setting;
        if (!ExternCall(MessagePriority::Normal, configRef, &ConfigManagerBase::TryGetSetting, std::string("DataCache"),
                        key, ConfigManagerBase::Local, &setting))
            return "<none>";
        return setting.ToString();
    }
    std::string StatusOf(const std::string& name)
    {
        for (const auto& [setting, status] : Control(&Config::Configurable::GetConfigStatus))
            if (setting == name)
                return status.code + "|" + status.message + "|" + (status.restartNeeded ? "restart" : "now");
        return "<none>";
    }
};

} // namespace

// MakeCacheActor takes its settings from the manager only; MakeInMemoryCacheActor overrides Persistence
// (whatever the manager says) and, with a size, Size, and always starts empty.
TEST_F(CacheLifecycleTest, TheFactoriesBuildADiskOrAnInMemoryActor)
{
    ASSERT_EQ(MakeAdapter({.settings = {CacheSetting("Size", 3)}}), NOTHING_THROWN);
    EXPECT_FALSE(adapter->GetSettings().inMemory);
    EXPECT_EQ(Info().maxConfiguredSize, 3u << 20);
    EXPECT_EQ(adapter->GetSettings().pageSize, REQUEST_BLOCK_SIZE + 1024);
    EXPECT_TRUE(fs::exists(DefaultCacheFolder() / "store"));
    EXPECT_TRUE(fs::is_directory(DefaultCacheFolder() / "meta"));

    struct Case
    {
        uint32_t size;
        uint64_t configured;
    };
    for (const Case& c : {Case{0, 3u << 20}, Case{8, uint64_t(8) << 20}})
    {
        fs::remove_all(DefaultCacheFolder());
        ASSERT_EQ(MakeAdapter({.inMemory = true, .settings = {CacheSetting("Size", 3)}, .memorySize = c.size}),
                  NOTHING_THROWN);
        EXPECT_TRUE(adapter->GetSettings().inMemory) << c.size;
        EXPECT_EQ(adapter->GetSettings().size, c.configured) << c.size;
        ASSERT_EQ(Put(0, 1, 1), NOTHING_THROWN);
        EXPECT_FALSE(fs::exists(DefaultCacheFolder())) << c.size;
    }
    // Opened with a reset: what the last actor held is gone, under a new id.
    const std::string id = LocalValue("Id");
    ASSERT_EQ(MakeAdapter({.inMemory = true}), NOTHING_THROWN);
    EXPECT_EQ(Get(0, 1), "");
    Settle();
    EXPECT_NE(LocalValue("Id"), id);
}

// Enable and disable: listeners hear each change after it, a second enable and a disable of a closed cache
// do nothing; a disable with write-back writes the dirty pages first; a restart over the same folder keeps
// what was written (the id comes back from the configuration), a reset start does not.
TEST_F(CacheLifecycleTest, EnableDisableAndRestartOverTheSameFolder)
{
    LogCapture log("DataCache");
    ASSERT_EQ(MakeAdapter(), NOTHING_THROWN);
    auto listener = std::make_shared<EnabledListener>();
    Control(&CacheControl::RegisterForCacheEnabled, std::shared_ptr<EventHandlerBase<bool>>(listener));
    Control(&CacheControl::RegisterForCacheEnabled, std::shared_ptr<EventHandlerBase<bool>>(listener));
    Control(&CacheControl::EnableCache, CacheResetPolicy::Keep);
    EXPECT_EQ(log.Count("Cache already enabled.", LogLevel::Info), 1u);
    ASSERT_EQ(Put(0, 2, 1), NOTHING_THROWN);

    Control(&CacheControl::DisableCache, CacheControl::FlushPolicy::Flush);
    EXPECT_EQ(Joined(BelowJournal()), "put 1 0; put 1 1; ");
    EXPECT_FALSE(Info().enabled);
    Control(&CacheControl::DisableCache, CacheControl::FlushPolicy::Flush);
    EXPECT_EQ(listener->Heard(), std::vector<bool>{false});
    EXPECT_EQ(log.Count("Cache disabled.", LogLevel::Warning), 1u);
    Control(&CacheControl::EnableCache, CacheResetPolicy::Keep);
    EXPECT_EQ(listener->Heard(), (std::vector<bool>{false, true}));
    EXPECT_EQ(log.Count("Cache enabled.", LogLevel::Notice), 2u);

    // Written again, not written back, then the actor stops and a new one opens the same folder.
    ASSERT_EQ(Put(0, 2, 2), NOTHING_THROWN);
    Settle();
    const std::string id = LocalValue("Id");
    EXPECT_EQ(id.size(), 36u);
    ASSERT_EQ(MakeAdapter(), NOTHING_THROWN);
    EXPECT_EQ(Get(0, 2), "0:2+meta 1:2+meta ");
    EXPECT_EQ(Joined(BelowJournal()), "");
    Settle();
    EXPECT_EQ(LocalValue("Id"), id);

    ASSERT_EQ(MakeAdapter({.resetPolicy = CacheResetPolicy::ResetCache}), NOTHING_THROWN);
    EXPECT_EQ(log.Count("Resetting Volmark Cache on start.", LogLevel::Warning), 1u);
    EXPECT_EQ(Get(0, 2), "0:1 1:1 ");
    EXPECT_EQ(Joined(BelowJournal()), "get [0, 2); ");
}

// A cache that opens neither as it is nor after the recycle stays off, and the corruption handler hears why;
// calls then pass to the stage below.
TEST_F(CacheLifecycleTest, ACacheThatCannotBeOpenedStaysOffAndIsMarkedForRecycling)
{
    LogCapture log("DataCache");
    SetDebugCondition failing(DebugConditionNames::ForceCacheOpenFailure);
    ASSERT_EQ(MakeAdapter(), NOTHING_THROWN);
    EXPECT_FALSE(Info().enabled);
    EXPECT_EQ(log.Count("Cache could not be recovered! Trying to recycle...", LogLevel::Warning), 1u);
    EXPECT_EQ(log.Count("Cache could not be recovered, nor recycled!", LogLevel::Fatal), 1u);
    {
        std::lock_guard lock(corruptionMutex);
        EXPECT_EQ(corruptions, std::vector<std::string>{"Cache could not be recovered and needs to be recycled."});
    }
    EXPECT_EQ(Put(0, 1, 1), NOTHING_THROWN);
    EXPECT_EQ(Joined(BelowJournal()), "put 1 0; ");
}

// The location at start: an effective location that is not there fails the start; a required cache folder
// that is missing fails it too; a reset of the location drops Location, and LocationEffective with it when
// that one is unusable.
TEST_F(CacheLifecycleTest, TheLocationIsCheckedAtStart)
{
    const std::string missing = (dir.Path() / "gone").string();
    EXPECT_EQ(MakeAdapter({.settings = {CacheSetting("LocationEffective", missing)}}),
              "The cache location " + missing +
                  " does not exist or has no write permissions. If you are using an external drive for your Velor "
                  "cache, make sure it is connected and try again.");

    const fs::path disk = dir.Path() / "disk";
    fs::create_directories(disk);
    const std::string location = disk.string();
    const Config::SettingList placed{CacheSetting("Location", location), CacheSetting("LocationEffective", location)};
    EXPECT_EQ(MakeAdapter({.settings = placed, .requireCacheDir = true}),
              "Missing cache dir at location: " + (disk / ".velor" / "cache").string());
    // Not required, the folder is made; required once it is there, the start succeeds.
    EXPECT_EQ(MakeAdapter({.settings = placed}), NOTHING_THROWN);
    EXPECT_TRUE(fs::exists(disk / ".velor" / "cache" / "store"));
    EXPECT_EQ(MakeAdapter({.settings = placed, .requireCacheDir = true}), NOTHING_THROWN);

    struct Case
    {
        std::string effective;
        std::vector<std::string> writes;
    };
    for (const Case& c :
         std::vector<Case>{{location, {"delete DataCache.Location"}},
                           {missing, {"delete DataCache.Location", "delete DataCache.LocationEffective"}}})
    {
        const size_t before = config->LocalWrites().size();
        ASSERT_EQ(MakeAdapter(
                      {.settings = {CacheSetting("Location", location), CacheSetting("LocationEffective", c.effective)},
                       .resetPolicy = CacheResetPolicy::ResetLocation}),
                  NOTHING_THROWN)
            << c.effective;
        const std::vector<std::string> writes = config->LocalWrites();
        EXPECT_EQ(std::vector<std::string>(writes.begin() + before, writes.begin() + before + c.writes.size()),
                  c.writes);
    }
}

// Relocation at enable: refused with dirty data; into a clean folder the cache starts empty there,
// LocationEffective follows and the old cache folder goes; a folder that holds an old cache is cleaned
// first; one that holds anything else is reported occupied and nothing in it is touched.
TEST_F(CacheLifecycleTest, RelocationMovesTheCacheAndRemovesOnlyWhatACacheIsMadeOf)
{
    LogCapture log("DataCache");
    ASSERT_EQ(MakeAdapter(), NOTHING_THROWN);
    ASSERT_EQ(Put(0, 1, 1), NOTHING_THROWN);
    const fs::path first = dir.Path() / "first";
    fs::create_directories(first);
    Control(&Config::Configurable::SetConfig, Config::SettingList{CacheSetting("Location", first.string())});
    EXPECT_EQ(StatusOf("DataCache.Location"), "||restart");

    // Dirty data keeps the cache where it is.
    Control(&CacheControl::DisableCache, CacheControl::FlushPolicy::NoFlush);
    Control(&CacheControl::EnableCache, CacheResetPolicy::Keep);
    EXPECT_EQ(StatusOf("DataCache.Location"),
              "Cache.Location.DirtyData|Cannot change cache location with dirty data.|restart");
    EXPECT_EQ(Get(0, 1), "0:1+meta ");

    // Written back, the cache moves: empty in the new folder, the old folder gone.
    Control(&CacheControl::DisableCache, CacheControl::FlushPolicy::Flush);
    Control(&CacheControl::EnableCache, CacheResetPolicy::Keep);
    Settle();
    EXPECT_EQ(LocalValue("LocationEffective"), first.string());
    EXPECT_EQ(StatusOf("DataCache.Location"), "<none>");
    EXPECT_TRUE(fs::exists(first / ".velor" / "cache" / "store"));
    EXPECT_FALSE(fs::exists(DefaultCacheFolder()));
    BelowJournal();
    EXPECT_EQ(Get(0, 1), "0:1 ");
    EXPECT_EQ(Joined(BelowJournal()), "get [0, 1); ");

    // A folder with an old cache in it is cleaned and used.
    const fs::path second = dir.Path() / "second";
    const fs::path secondCache = second / ".velor" / "cache";
    fs::create_directories(secondCache / "meta");
    std::ofstream(secondCache / "store") << "old pages";
    std::ofstream(secondCache / "meta" / "data.mdb") << "old records";
    Control(&Config::Configurable::SetConfig, Config::SettingList{CacheSetting("Location", second.string())});
    Control(&CacheControl::DisableCache, CacheControl::FlushPolicy::Flush);
    Control(&CacheControl::EnableCache, CacheResetPolicy::Keep);
    Settle();
    EXPECT_EQ(LocalValue("LocationEffective"), second.string());
    EXPECT_EQ(log.Count("Cleaned up old cache from \"" + secondCache.string() + "\" .", LogLevel::Notice), 1u);
    EXPECT_FALSE(fs::exists(first / ".velor" / "cache"));
    EXPECT_TRUE(fs::exists(first));
    EXPECT_EQ(Get(0, 1), "0:1 ");

    // A folder holding anything else stays as it is, and so does the cache.
    const fs::path third = dir.Path() / "third";
    const fs::path thirdCache = third / ".velor" / "cache";
    fs::create_directories(thirdCache / "meta");
    std::ofstream(thirdCache / "store") << "not ours?";
    std::ofstream(thirdCache / "notes.txt") << "the user's";
    std::ofstream(thirdCache / "meta" / "keep.me") << "the user's too";
    Control(&Config::Configurable::SetConfig, Config::SettingList{CacheSetting("Location", third.string())});
    Control(&CacheControl::DisableCache, CacheControl::FlushPolicy::Flush);
    Control(&CacheControl::EnableCache, CacheResetPolicy::Keep);
    Settle();
    EXPECT_EQ(LocalValue("LocationEffective"), second.string());
    EXPECT_THAT(StatusOf("DataCache.Location"),
                ::testing::StartsWith("Cache.Location.Occupied|Unable to clean up and use the new cache location.\n"
                                      "Problem deleting folder " +
                                      thirdCache.string() + "\nSystem error: "));
    EXPECT_TRUE(fs::exists(thirdCache / "notes.txt"));
    EXPECT_TRUE(fs::exists(thirdCache / "meta" / "keep.me"));
    EXPECT_TRUE(Info().enabled);
    EXPECT_TRUE(fs::exists(secondCache / "store"));

    // Location back to the one in effect: nothing left to report.
    Control(&Config::Configurable::SetConfig, Config::SettingList{CacheSetting("Location", second.string())});
    EXPECT_EQ(StatusOf("DataCache.Location"), "<none>");
}

// A Location whose cache folder is the one in use only writes LocationEffective; the cache stays as it is.
TEST_F(CacheLifecycleTest, ALocationOfTheCurrentFolderIsOnlyRecorded)
{
    ASSERT_EQ(MakeAdapter(), NOTHING_THROWN);
    ASSERT_EQ(Put(0, 1, 1), NOTHING_THROWN);
    Control(&CacheControl::ForceFlush);
    BelowJournal();
    // The instance's base folder with its product folder: the default cache path, spelt another way.
    const std::string same = (dir.Path() / ".").string();
    Control(&Config::Configurable::SetConfig, Config::SettingList{CacheSetting("Location", same)});
    Control(&CacheControl::DisableCache, CacheControl::FlushPolicy::Flush);
    Control(&CacheControl::EnableCache, CacheResetPolicy::Keep);
    Settle();
    EXPECT_EQ(LocalValue("LocationEffective"), same);
    EXPECT_EQ(Get(0, 1), "0:1+meta ");
    EXPECT_EQ(Joined(BelowJournal()), "");
}
