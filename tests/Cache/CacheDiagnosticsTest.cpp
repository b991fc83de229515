#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BlockStore/Cache/CacheFactory.h"
#include "Common/Utils/Singleton.h"
#include "DevSupport/EventTracer.h"
#include "EngineFixture.h"
#include "Telemetry/V6/TelemetryClientBase.h"
#include "TestSupport/ScriptActor.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;
using namespace CacheTest;
using ::testing::HasSubstr;

namespace
{

using CacheDiagnosticsTest = EngineFixture;

std::string Bytes(const Tuple& tuple)
{
    return tuple.ToMemRange().ToString();
}

std::string Drain(EventTracer* tracer)
{
    std::ostringstream out;
    tracer->DumpEvents(out);
    return out.str();
}

} // namespace

// The engine's events go to the "cache" tracer it is given and the mapper's to "cache.mapper", named after
// the operation, with a page as its tuple form.
TEST(CacheTracingTest, EngineAndMapperOperationsAreTraced)
{
    auto& manager = Singleton<EventTracerManager>::Instance();
    const bool wasEnabled = manager.IsTracingEnabled();
    manager.EnableTracing();
    EventTracer* engine = GetEventTracer("cache");
    EventTracer* mapper = GetEventTracer("cache.mapper");
    engine->Start();
    mapper->Start();
    Drain(engine);
    Drain(mapper);
    NullObserver observer;
    ResizeHelperDouble resize;
    resize.pageSize = DRIVER_PAGE_SIZE;
    resize.configured = 16 * DRIVER_PAGE_SIZE;
    auto updater = std::make_shared<UpdaterDouble>();
    ActorSystem system;
    ActorRef actor = system.CreateActorOf("Script", [] { return new ScriptActor(); });
    RunOn(actor,
          [&](ScriptActor&)
          {
              CacheServices services;
              services.makeUpdater = [&](CacheBase&) { return updater; };
              auto cache = MakeMemoryCache(DRIVER_PAGE_SIZE, 32, &observer, nullptr, std::move(services), {}, engine);
              CacheSettings settings;
              settings.pageSize = DRIVER_PAGE_SIZE;
              settings.SetSize(32 * DRIVER_PAGE_SIZE);
              CacheOpenParams params;
              params.resizeHelper = &resize;
              ASSERT_TRUE(cache->Open(settings, params, false));
              CacheDriver driver(*cache, 1);
              ASSERT_TRUE(driver.Run({'W', 1, 3, 0, 1}));
              cache->SetBackendPutLimit(0);
              cache->RemovePages(ExtendedObjectId(DriverFile(1)), {0, 8});
              EXPECT_EQ(cache->ApplyConfiguredSize(), CacheResizeStatus::Ok);
              cache->Close();
          });
    const std::string engineEvents = Drain(engine);
    const std::string mapperEvents = Drain(mapper);
    if (!wasEnabled)
        manager.DisableTracing();
    for (const char* name :
         {"\"Cache::SetBackendPutLimit\", 0)", "\"Cache::RejectWaitingWriteIos\", 0)", "\"Cache::DoRemovePages\"",
          "\"Cache::ApplyConfiguredSizeInternal\"", "\"Cache::ApplyConfiguredSizeInternal exited\"",
          "\"Cache::ShrinkPageReservations\"", "\"Cache::TrimCache\""})
        EXPECT_THAT(engineEvents, HasSubstr(name));
    for (const char* name : {"\"CacheMapper::MapPages\"", "\"CacheMapper::MarkPagesDirty\"",
                             "\"CacheMapper::TryUnmapPages\"", "\"CacheMapper::Close\""})
        EXPECT_THAT(mapperEvents, HasSubstr(name));
    EXPECT_THAT(engineEvents, ::testing::Not(HasSubstr("CacheMapper::")));
}

namespace
{
// The telemetry client: keeps the record sets it is told and wakes a waiting test.
class TelemetryDouble : public CallableActor<V6::TelemetryClientBase>
{
public:
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<V6::TelemetryRecords> sets;
    };
    explicit TelemetryDouble(Shared* shared) : m_shared(shared) {}
    void RecordMetrics(const V6::TelemetryRecords& records) override
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->sets.push_back(records);
        m_shared->changed.notify_all();
    }
    std::vector<V6::TelemetryRecord> ReadMetrics(std::vector<V6::TelemetryKey>) override { return {}; }

private:
    Shared* m_shared;
};
} // namespace

// A recovery tells the telemetry client that it started, then how it ended and how long it took.
TEST(CacheTelemetryTest, RecoveryReportsItsStatusAndDuration)
{
    TempDir dir;
    NullObserver observer;
    TelemetryDouble::Shared shared;
    ActorSystem system;
    ActorRef telemetry = system.CreateActorOf("TelemetryClient", [&] { return new TelemetryDouble(&shared); });
    ActorRef actor = system.CreateActorOf("Script", [] { return new ScriptActor(); });
    RunOn(actor,
          [&](ScriptActor&)
          {
              auto cache = MakePersistentCache({dir.Path() / "cache", DRIVER_PAGE_SIZE, &observer, nullptr, {}});
              CacheSettings settings;
              settings.pageSize = DRIVER_PAGE_SIZE;
              settings.SetSize(8 * DRIVER_PAGE_SIZE);
              ASSERT_TRUE(cache->Open(settings, {}, false));
              settings.id = cache->GetCacheId();
              cache->ContainFailure(); // as a failed write leaves it: the next open recovers
              cache->Close();
              ASSERT_TRUE(cache->Open(settings, {}, false));
              cache->Close();
          });
    std::unique_lock<std::mutex> lock(shared.mutex);
    ASSERT_TRUE(shared.changed.wait_for(lock, std::chrono::minutes(1), [&] { return shared.sets.size() >= 2; }));
    ASSERT_EQ(shared.sets.size(), 2u);
    EXPECT_EQ(Bytes(shared.sets[0].records.at("DataCache.Recovery.Status")),
              Bytes(Tuple::Make(std::string("Started"))));
    EXPECT_EQ(Bytes(shared.sets[1].records.at("DataCache.Recovery.Status")),
              Bytes(Tuple::Make(std::string("Completed"))));
    EXPECT_EQ(Bytes(shared.sets[1].records.at("DataCache.Recovery.ElapsedSeconds")),
              Bytes(Tuple::Make(std::string("0"))));
}

namespace
{
VelorRootPath Root(const boost::filesystem::path& base)
{
    VelorRootPath root;
    root.SetBasePath(base.string());
    root.PushVelorDir(".velor");
    return root;
}
} // namespace

// The cache directory: below the root's full path without a location, below the location and the
// product directory with one, normalised either way; checking a location does not move the factory.
TEST(CacheFactoryTest, TheCacheDirectoryFollowsTheLocation)
{
    TempDir dir;
    const boost::filesystem::path base = dir.Path();
    CacheFactory factory(Root(base), {}, "");
    const boost::filesystem::path fromRoot = base / ".velor" / "cache";
    EXPECT_EQ(factory.GetCachePath(), fromRoot);
    struct Case
    {
        std::string location;
        boost::filesystem::path expected;
    };
    for (const Case& c :
         std::vector<Case>{{(base / "disk").string(), base / "disk" / ".velor" / "cache"},
                           {(base / "disk").string() + "/", base / "disk" / ".velor" / "cache"},
                           {(base / "disk" / "." / "x" / "..").string(), base / "disk" / ".velor" / "cache"},
                           {(base / "disk").string() + "//", base / "disk" / ".velor" / "cache"}})
    {
        EXPECT_EQ(factory.ConstructCachePath(c.location).string(), c.expected.string()) << c.location;
        EXPECT_EQ(factory.GetCachePath(), fromRoot);
    }
    factory.ReconfigureLocation((base / "disk").string());
    EXPECT_EQ(factory.GetCachePath(), base / "disk" / ".velor" / "cache");
}

// Create builds the engine the settings ask for: persisted in the cache directory ("meta" and "store"),
// or in memory; a bookkeeping that cannot be opened is reported to the error callback and thrown.
TEST(CacheFactoryTest, CreateBuildsAPersistedOrAnInMemoryEngine)
{
    TempDir dir;
    NullObserver observer;
    std::vector<std::string> errors;
    CacheFactory factory(
        Root(dir.Path()), [&](const std::string& error) { errors.push_back(error); }, dir.Path() / "loc");
    ActorSystem system;
    ActorRef actor = system.CreateActorOf("Script", [] { return new ScriptActor(); });
    CacheSettings settings;
    settings.pageSize = DRIVER_PAGE_SIZE;
    settings.SetSize(8 * DRIVER_PAGE_SIZE);
    RunOn(actor,
          [&](ScriptActor&)
          {
              boost::filesystem::create_directories(factory.GetCachePath());
              auto persisted = factory.Create({}, settings, nullptr, &observer, nullptr);
              ASSERT_TRUE(persisted->Open(settings, {}, false));
              EXPECT_TRUE(persisted->IsPersistent());
              persisted->Close();
              EXPECT_TRUE(boost::filesystem::exists(factory.GetCachePath() / "store"));
              EXPECT_TRUE(boost::filesystem::is_directory(factory.GetCachePath() / "meta"));

              CacheSettings memory = settings;
              memory.inMemory = true;
              auto inMemory = factory.Create({}, memory, nullptr, &observer, nullptr);
              ASSERT_TRUE(inMemory->Open(memory, {}, false));
              EXPECT_FALSE(inMemory->IsPersistent());
              EXPECT_EQ(inMemory->GetTotalPages(), 8u);
              inMemory->Close();
              EXPECT_TRUE(errors.empty());

              // A file where the database's folder should be.
              factory.ReconfigureLocation(dir.Path() / "blocked");
              boost::filesystem::create_directories(factory.GetCachePath());
              std::ofstream(factory.GetCachePath() / "meta") << "not a folder";
              EXPECT_NE(ThrownMessage([&] { factory.Create({}, settings, nullptr, &observer, nullptr); }),
                        NOTHING_THROWN);
              ASSERT_EQ(errors.size(), 1u);
              EXPECT_THAT(errors[0], ::testing::StartsWith("Failed to open cache data: "));
          });
}
