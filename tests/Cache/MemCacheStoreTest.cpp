#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Actors/FutureMessage.h"
#include "BlockStore/Cache/CacheFactory.h"
#include "BlockStore/Cache/MemCacheStore.h"
#include "CacheDriver.h"
#include "Common/Buffers/BasicMutableBuffer.h"
#include "TestSupport/ScriptActor.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;
using namespace CacheTest;

namespace
{
class MemCacheStoreTest : public ::testing::Test
{
protected:
    ActorSystem system;
    ActorRef actor = system.CreateActorOf("Script", [] { return new ScriptActor(); });
};
} // namespace

// Pages live in memory: a close keeps them for the next open of the same store, a reset zeroes them, a
// resize keeps the pages that remain and the recovery check follows the count.
TEST_F(MemCacheStoreTest, PagesSurviveACloseAndAResetZeroesThem)
{
    MemCacheStore store(4, 4096, 100);
    RunOn(actor,
          [&](ScriptActor& self)
          {
              EXPECT_EQ(store.Open(false), 4u);
              EXPECT_EQ(ThrownMessage([&] { store.Open(false); }), "CacheStore is already opened.");
              EXPECT_EQ(store.GetCapacity(), 409600u);
              const std::string bytes(100, 'p');
              EXPECT_EQ(self.Await(store.Save(7, 10, ToMemRange(bytes))), 100u);
              store.Close();
              store.Open(false);
              std::string back(100, '\0');
              BasicMutableBuffer buffer(back.data(), back.size());
              store.Load(7, 10, &buffer);
              EXPECT_EQ(back, bytes);
              store.Close();
              store.Open(true);
              store.Load(7, 10, &buffer);
              EXPECT_EQ(back, std::string(100, '\0'));

              store.Resize(50);
              EXPECT_EQ(store.GetPageCount(), 50u);
              store.Close();
              auto fits = store.OpenForRecovery();
              PageDescriptor page;
              page.pageId = 49;
              EXPECT_TRUE(fits(page, false));
              page.pageId = 60;
              EXPECT_FALSE(fits(page, false));
              store.Close();
              EXPECT_EQ(ThrownMessage([&] { store.Resize(10); }), "Cache store not opened.");
          });
}

// The engine over memory: work, close and open again keep every block while the engine lives.
TEST_F(MemCacheStoreTest, AnInMemoryEngineKeepsItsPagesAcrossAClose)
{
    NullObserver observer;
    RunOn(actor,
          [&](ScriptActor&)
          {
              auto cache = MakeMemoryCache(DRIVER_PAGE_SIZE, 32, &observer, nullptr);
              CacheSettings settings;
              settings.pageSize = DRIVER_PAGE_SIZE;
              settings.SetSize(32 * DRIVER_PAGE_SIZE);
              ASSERT_TRUE(cache->Open(settings, {}, false));
              EXPECT_FALSE(cache->GetStore().IsPersistent());
              settings.id = cache->GetCacheId();
              CacheDriver driver(*cache, 5);
              DriverModel model;
              for (int index = 0; index < 300; ++index)
              {
                  const DriverOp op = driver.Next(index);
                  ApplyToModel(model, op, driver.Run(op));
              }
              cache->Close();
              ASSERT_TRUE(cache->Open(settings, {}, false));
              CheckCacheInvariants(*cache);
              CheckAgainstModel(*cache, model, nullptr);
              cache->Close();
          });
}
