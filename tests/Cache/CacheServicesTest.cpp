#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BlockStore/Cache/CacheFactory.h"
#include "BlockStore/Cache/CacheKv.h"
#include "BlockStore/Cache/MapperKvHelper.h"
#include "CacheDoubles.h"
#include "CacheDriver.h"
#include "TestSupport/ScriptActor.h"
#include "TestSupport/TempDir.h"

using namespace BlockStore;
using namespace CacheTest;
using ::testing::ElementsAre;

namespace
{

// Doubles of the request layer's services that record what the engine asks of them, with what the
// bookkeeping held at that moment.
struct Journal
{
    std::vector<std::string> calls;
};

struct RecordingPersistence : InvalidationPersistenceBase
{
    explicit RecordingPersistence(Journal* journal) : journal(journal) {}
    void Open() override { journal->calls.push_back("persistence open"); }
    void PerformConsistencyCheck() override { journal->calls.push_back("persistence check"); }
    uint64_t GetPersistedCount() const override { return 0; }
    Journal* journal;
};

struct RecordingInvalidator : InvalidatorDouble
{
    explicit RecordingInvalidator(Journal* journal) : journal(journal) {}
    void Start() override { journal->calls.push_back("driver start"); }
    void Stop() override { journal->calls.push_back("driver stop"); }
    void AddPersistedInvalidation(const FileId&) override { journal->calls.push_back("driver add"); }
    Journal* journal;
};

struct RecordingUpdater : UpdaterDouble
{
    RecordingUpdater(Journal* journal, Cache* cache) : journal(journal), cache(cache) {}
    void Enable(const CacheSettings& settings) override
    {
        journal->calls.push_back("write-back enable " + std::to_string(settings.GetPageCount()));
    }
    void Disable() override
    {
        // The state records are saved after write-back has stopped.
        const bool saved = CacheKv::Exists(&cache->GetKeyStore(), Tuple::Make("MM", uint8_t(1)));
        journal->calls.push_back(std::string("write-back disable") + (saved ? " after the save" : ""));
    }
    Journal* journal;
    Cache* cache;
};

CacheServices Services(Journal* journal)
{
    CacheServices services;
    services.invalidationPersistence = std::make_unique<RecordingPersistence>(journal);
    services.makeInvalidator = [journal](CacheBase&, InvalidationScheduler*, InvalidationPersistenceBase* persistence)
    {
        EXPECT_NE(persistence, nullptr);
        return std::make_unique<RecordingInvalidator>(journal);
    };
    services.makeUpdater = [journal](CacheBase& cache)
    { return std::make_shared<RecordingUpdater>(journal, &static_cast<Cache&>(cache)); };
    return services;
}

} // namespace

// The services in the engine's order: persistence open before the driver starts, write-back enabled with
// the settings; at close the driver stops and write-back ends before the state is saved; recovery checks
// the persisted invalidations; forwarding reaches the driver only while it runs.
TEST(CacheServicesTest, OpenCloseAndRecoveryCallTheServicesInOrder)
{
    TempDir dir;
    NullObserver observer;
    Journal journal;
    ActorSystem system;
    ActorRef actor = system.CreateActorOf("Script", [] { return new ScriptActor(); });
    CacheSettings settings;
    settings.pageSize = DRIVER_PAGE_SIZE;
    settings.SetSize(8 * DRIVER_PAGE_SIZE);
    RunOn(actor,
          [&](ScriptActor&)
          {
              auto cache =
                  MakePersistentCache({dir.Path(), DRIVER_PAGE_SIZE, &observer, nullptr, {}}, Services(&journal));
              cache->AddPersistedInvalidation(DriverFile(1)); // closed: nothing
              ASSERT_TRUE(cache->Open(settings, {}, false));
              settings.id = cache->GetCacheId();
              cache->AddPersistedInvalidation(DriverFile(1));
              cache->Close();
              EXPECT_THAT(journal.calls, ElementsAre("persistence open", "write-back enable 4", "driver start",
                                                     "driver add", "driver stop", "write-back disable"));

              // A failure while open: the next open recovers and checks the persisted invalidations.
              journal.calls.clear();
              ASSERT_TRUE(cache->Open(settings, {}, false));
              cache->ContainFailure();
              cache->Close();
              ASSERT_TRUE(cache->Open(settings, {}, false));
              cache->Close();
              EXPECT_THAT(journal.calls,
                          ElementsAre("persistence open", "write-back enable 4", "driver start", "driver stop",
                                      "write-back disable", "persistence check", "persistence open",
                                      "write-back enable 4", "driver start", "driver stop", "write-back disable"));
          });
}
