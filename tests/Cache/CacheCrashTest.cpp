// A child process drives a cache engine over LMDB and a cache file with the test driver and is killed:
// by SIGKILL at the page save, around the bookkeeping commit, in recovery, or at a random moment. The
// parent replays what the child reported it finished and reopens the cache: it detects the dirty
// shutdown, recovers, keeps its invariants and every committed dirty block with its bytes (or, for the
// block being rewritten at the kill, the new ones).

#include <cstdlib>
#include <iostream>
#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BlockStore/Cache/CacheFactory.h"
#include "CacheDriver.h"
#include "CacheTestSupport.h"
#include "Common/Utils/Singleton.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScriptActor.h"
#include "TestSupport/TempDir.h"

using namespace BlockStore;
using namespace CacheTest;

namespace
{

const char* Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

CacheSettings Settings(const std::string& id)
{
    CacheSettings settings;
    settings.pageSize = DRIVER_PAGE_SIZE;
    settings.SetSize(16 * DRIVER_PAGE_SIZE);
    settings.id = id;
    return settings;
}

// Opens the cache of VELOR_CACHE_DIR on an actor, runs `work` with it there, and closes it.
template <class F> void WithCache(const std::string& folder, const std::string& id, NullObserver* observer, F&& work)
{
    ActorSystem system;
    ActorRef actor = system.CreateActorOf("Script", [] { return new ScriptActor(); });
    RunOn(actor,
          [&](ScriptActor&)
          {
              auto cache = MakePersistentCache({folder, DRIVER_PAGE_SIZE, observer, nullptr, {}});
              work(*cache, cache->Open(Settings(id), {}, false));
              cache->Close();
          });
}

// The writer: opens the cache, reports its id, then runs driver operations, each announced ("B op") and
// acknowledged ("E" or "S" for a write that found no page). VELOR_CRASH_POINT armed before operation
// VELOR_CRASH_AT ends the process there; "Cache.Recover" is armed before the open.
VELOR_TEST_CHILD(CacheCrashDriver)
{
    const std::string point = Env("VELOR_CRASH_POINT");
    const uint64_t armAt = std::strtoull(Env("VELOR_CRASH_AT"), nullptr, 10);
    auto arm = [&]
    {
        DebugPointManager::enabled = true;
        Singleton<DebugPointManager>::Instance().GetControl()->Arm(point, "Crash", 1, 1);
    };
    if (point == DebugPointNames::CacheRecover)
        arm();
    NullObserver observer;
    int status = 0;
    WithCache(Env("VELOR_CACHE_DIR"), Env("VELOR_CACHE_ID"), &observer,
              [&](Cache& cache, bool opened)
              {
                  if (!opened)
                  {
                      status = 2;
                      return;
                  }
                  ReportToParent("id " + cache.GetCacheId());
                  CacheDriver driver(cache, std::strtoull(Env("VELOR_SEED"), nullptr, 10));
                  for (uint64_t index = 0;; ++index)
                  {
                      const DriverOp op = driver.Next(index);
                      if (!point.empty() && point != DebugPointNames::CacheRecover && index == armAt)
                          arm();
                      ReportToParent("B " + op.ToText());
                      ReportToParent(driver.Run(op) ? "E" : "S");
                  }
              });
    return status;
}

struct DriverRun
{
    std::string id;
    DriverModel model;
    std::optional<DriverOp> inFlight;
};

class CacheCrashTest : public ::testing::Test
{
protected:
    // Runs the driver until it dies (at its armed point, or killed after `killAfter` operations) and
    // replays its reports into the model.
    void RunDriver(const std::string& point, uint64_t armAt, int killAfter)
    {
        ChildProcess child("CacheCrashDriver",
                           {"VELOR_CACHE_DIR=" + dir.Path().string(), "VELOR_CACHE_ID=" + run.id,
                            "VELOR_SEED=" + std::to_string(seed + rounds++), "VELOR_CRASH_POINT=" + point,
                            "VELOR_CRASH_AT=" + std::to_string(armAt)});
        int finished = 0;
        auto note = [&](const std::string& line)
        {
            if (line.rfind("id ", 0) == 0)
                run.id = line.substr(3);
            else if (line.rfind("B ", 0) == 0)
                run.inFlight = DriverOp::FromText(line.substr(2));
            else if (run.inFlight)
            {
                ApplyToModel(run.model, *run.inFlight, line == "E");
                run.inFlight.reset();
                ++finished;
            }
        };
        if (killAfter >= 0)
        {
            while (finished < killAfter)
            {
                const auto line = child.ReadReport(std::chrono::seconds(120));
                if (!line)
                    break;
                note(*line);
            }
            Spin(std::uniform_int_distribution<unsigned>(0, 300000)(random));
            child.Kill();
        }
        for (const std::string& line : child.Drain(std::chrono::seconds(120)))
            note(line);
        ASSERT_FALSE(run.id.empty());
    }

    // Reopens the cache in this process and checks it against the model.
    void Reopen(bool expectDirtyShutdown)
    {
        SCOPED_TRACE("VELOR_TEST_SEED=" + std::to_string(seed));
        LogCapture log("DataCache", LogLevel::Warning), storeLog("DataCache.Store", LogLevel::Warning);
        NullObserver observer;
        WithCache(dir.Path().string(), run.id, &observer,
                  [&](Cache& cache, bool opened)
                  {
                      ASSERT_TRUE(opened) << log.All();
                      EXPECT_EQ(cache.GetCacheId(), run.id);
                      if (expectDirtyShutdown)
                      {
                          EXPECT_TRUE(storeLog.Contains("Cache file dirty shutdown detected.")) << storeLog.All();
                          EXPECT_TRUE(log.Contains("Cache recovered.")) << log.All();
                      }
                      CheckCacheInvariants(cache);
                      CheckAgainstModel(cache, run.model, run.inFlight ? &*run.inFlight : nullptr);
                  });
        run.inFlight.reset();
    }

    void SetUp() override { std::cout << "VELOR_TEST_SEED=" << seed << std::endl; }

    TempDir dir;
    uint64_t seed = TestSeed();
    uint64_t rounds = 0;
    std::mt19937_64 random{seed};
    DriverRun run;
};

} // namespace

// Killed at each named point, several times over the same cache: every reopening recovers what was
// committed.
TEST_F(CacheCrashTest, KilledAtEveryNamedPointReopensWithEveryCommittedPage)
{
    const std::vector<std::string> points = {DebugPointNames::CacheCacheStoreSave,
                                             DebugPointNames::DbWriteBatchBeforeCommitTransaction,
                                             DebugPointNames::DbWriteBatchApplyAll};
    RunDriver("", 0, 30); // a first population, killed at random
    Reopen(true);
    for (const std::string& point : points)
    {
        SCOPED_TRACE(point);
        RunDriver(point, 5 + random() % 40, -1);
        Reopen(true);
        if (HasFailure())
            return;
    }
}

// Killed in recovery: the next open recovers again and keeps everything.
TEST_F(CacheCrashTest, KilledInRecoveryRecoversAgain)
{
    RunDriver("", 0, 40);
    const DriverModel before = run.model;
    const auto inFlight = run.inFlight;
    RunDriver(DebugPointNames::CacheRecover, 0, -1);
    EXPECT_EQ(run.model.size(), before.size()); // the recovering child did no work
    run.inFlight = inFlight;
    Reopen(true);
}

// Killed at random moments, again and again over one cache.
TEST_F(CacheCrashTest, KilledAtRandomReopensWithEveryCommittedPage)
{
    for (int round = 0; round < 4 && !HasFailure(); ++round)
    {
        RunDriver("", 0, 10 + static_cast<int>(random() % 60));
        Reopen(true);
    }
}
