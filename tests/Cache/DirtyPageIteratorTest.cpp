#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BlockStore/Cache/CacheFactory.h"
#include "BlockStore/Cache/DirtyPageIterator.h"
#include "BlockStore/Cache/TransactionScope.h"
#include "CacheDriver.h"
#include "TestSupport/ScriptActor.h"
#include "TestSupport/TempDir.h"

using namespace BlockStore;
using namespace CacheTest;
using ::testing::ElementsAre;

namespace
{

class DirtyPageIteratorTest : public ::testing::Test
{
protected:
    // A cache with dirty pages 0..5: pages 0, 2, 4 of file 1 and 1, 3, 5 of file 2, dirtied in page order.
    void With(const std::function<void(Cache&)>& work)
    {
        RunOn(actor,
              [&](ScriptActor&)
              {
                  auto cache = MakePersistentCache({dir.Path() / "cache", DRIVER_PAGE_SIZE, &observer, nullptr, {}});
                  CacheSettings settings;
                  settings.pageSize = DRIVER_PAGE_SIZE;
                  settings.SetSize(16 * DRIVER_PAGE_SIZE);
                  ASSERT_TRUE(cache->Open(settings, {}, false));
                  cache->GetStore().Resize(16);
                  TransactionScope scope(cache->GetTransaction());
                  PageDescriptors pages = cache->GetAllocator().New(6);
                  for (PageDescriptor& page : pages)
                  {
                      page.objectId = ExtendedObjectId(DriverFile(1 + page.pageId % 2));
                      page.blockId = static_cast<uint32_t>(page.pageId);
                      page.storedBytes = 100;
                      cache->GetMapper().MapPages(page.objectId, {page});
                      page.modTime = cache->GetMapper().NextModTime();
                      cache->GetMapper().MarkPagesDirty({page});
                  }
                  scope.Commit();
                  work(*cache);
                  cache->Close();
              });
    }
    static std::vector<uint64_t> Drain(DirtyPageIterator& iterator, size_t most)
    {
        std::vector<uint64_t> ids;
        for (FlushingPage page = iterator.GetNext(); !page.IsNone() && ids.size() < most; page = iterator.GetNext())
            ids.push_back(page.page.pageId);
        return ids;
    }

    TempDir dir;
    NullObserver observer;
    ActorSystem system;
    ActorRef actor = system.CreateActorOf("Script", [] { return new ScriptActor(); });
};

} // namespace

// Oldest first, each page once until a rewind; a page whose write-back runs blocks the walk; pages too
// young are not due, unless forced or on every thousandth rewind.
TEST_F(DirtyPageIteratorTest, ChronologicalWalk)
{
    With(
        [&](Cache& cache)
        {
            ChronologicalPageIterator iterator(&cache);
            iterator.SetWriteBackStrategy({});
            // A rewind after the last page starts over: the walk continues with page 0 again.
            EXPECT_THAT(Drain(iterator, 8), ElementsAre(0, 1, 2, 3, 4, 5, 0, 1));

            iterator.Rewind();
            cache.GetFlushingPages().Set(0, FlushingState::Flushing);
            EXPECT_TRUE(iterator.GetNext().IsNone()); // page 0 is in flight: nothing, even after the rewind
            cache.GetFlushingPages().Remove(0);
            EXPECT_EQ(iterator.GetNext().page.pageId, 0u);

            iterator.SetUpdateDelay(UINT64_MAX / 2); // nothing is old enough
            iterator.SetWriteBackStrategy({});
            EXPECT_TRUE(iterator.GetNext().IsNone());
            iterator.SetWriteBackStrategy({true});
            EXPECT_EQ(iterator.GetNext().page.pageId, 0u);
            iterator.SetWriteBackStrategy({});
            int due = 0;
            for (int rewind = 0; rewind < 2000; ++rewind)
            {
                iterator.Rewind();
                due += iterator.GetTimeLimit() == UINT64_MAX;
            }
            EXPECT_EQ(due, 2);
        });
}

TEST_F(DirtyPageIteratorTest, ObjectWalkFromAMarker)
{
    With(
        [&](Cache& cache)
        {
            ObjectPageIterator all(&cache, DriverFile(2), {});
            EXPECT_THAT(Drain(all, 8), ElementsAre(1, 3, 5));
            const uint64_t timeOf3 = cache.GetMapper().GetPageModTime(3);
            ObjectPageIterator from(&cache, DriverFile(2), {timeOf3, 3});
            EXPECT_THAT(Drain(from, 8), ElementsAre(3, 5));
            from.Rewind();
            EXPECT_THAT(Drain(from, 8), ElementsAre(1, 3, 5));
        });
}
