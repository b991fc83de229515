// One invalidation request over a memory engine, on a host actor that serves the stale-interval question
// as the data cache actor does, with a stage below that reports the versions the test sets.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Actors/ResumableActor.h"
#include "BlockStore/Cache/CacheFactory.h"
#include "BlockStore/Cache/CacheGuard.h"
#include "BlockStore/Cache/CacheInternal.h"
#include "BlockStore/Cache/InvalidationIntervalsRequest.h"
#include "BlockStore/Cache/InvalidationRequest.h"
#include "BlockStore/Cache/TransactionScope.h"
#include "BlockStore/Common/BlockStoreBase.h"
#include "CacheDoubles.h"
#include "CacheDriver.h"
#include "TestSupport/GateActor.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScriptActor.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;
using namespace CacheTest;

namespace
{

Version V(uint64_t counter)
{
    return Version(NodeId{1}, counter);
}

// The stage below: every block keeps its version unless the test set a newer one. With a gate, each
// question waits for it first.
class VersionsBackend : public CallableActor<BlockStoreAux>
{
public:
    void GetBlockVersions(BlockVersionRequest* request) override
    {
        ++asked;
        if (gate)
            CurrentActor()->Await(MessagePriority::Normal, gate, &GateBase::Wait, 0);
        if (fail)
            VELOR_THROW(IoException("layout read failed"));
        for (BlockVersion& entry : request->versions)
        {
            auto it = changed.find(entry.blockId);
            if (it != changed.end())
                entry.version = it->second;
        }
        ++answered;
    }

    std::map<uint32_t, Version> changed;
    bool fail = false;
    ActorRef gate;
    std::atomic<int> asked{0};
    std::atomic<int> answered{0};
};

// The engine's host, answering the stale-interval question as the data cache actor does.
class EngineHost : public CallableActor<ScriptActor, CacheInternal>
{
public:
    std::list<Interval<unsigned int>> GetInvalidationIntervals(const FileId& file) override
    {
        if (!active || !cache)
            VELOR_THROW(CacheStoppedException("Cache stopping."));
        std::list<Interval<unsigned int>> intervals = InvalidationIntervalsRequest::AwaitGet(cache.get(), file);
        ++computed;
        return intervals;
    }
    void ProcessInvalidations() override {}

    std::shared_ptr<Cache> cache;
    bool active = true;
    int computed = 0;
};

struct CachedPage
{
    uint32_t block;
    uint64_t version;
    bool dirty = false;
    bool pinned = false;
};

class InvalidationRequestTest : public ::testing::Test
{
protected:
    InvalidationRequestTest()
    {
        backendRef = system.CreateActorOf("LogStore", [this] { return backend = new VersionsBackend(); });
        hostRef = system.CreateActorOf("DataCache", [this] { return host = new EngineHost(); });
        RunOn(hostRef,
              [&](ScriptActor&)
              {
                  BlockStore::CacheServices services;
                  services.makeUpdater = [this](CacheBase&) { return updater; };
                  host->cache =
                      MakeMemoryCache(DRIVER_PAGE_SIZE, 64, &observer, nullptr, std::move(services), backendRef);
                  BlockStore::CacheSettings settings;
                  settings.pageSize = DRIVER_PAGE_SIZE;
                  settings.SetSize(BlockStore::MIN_CACHE_PAGES * DRIVER_PAGE_SIZE);
                  BlockStore::CacheOpenParams params;
                  params.resizeHelper = &resize;
                  ASSERT_TRUE(host->cache->Open(settings, params, false));
              });
    }
    ~InvalidationRequestTest() override
    {
        RunOn(hostRef, [&](ScriptActor&) { host->cache.reset(); });
        system.Destroy(60);
    }

    void CachePages(const std::vector<CachedPage>& pages)
    {
        RunOn(hostRef,
              [&](ScriptActor&)
              {
                  BlockStore::Cache& cache = *host->cache;
                  TransactionScope scope(cache.GetTransaction());
                  for (const CachedPage& cached : pages)
                  {
                      PageDescriptor page = cache.GetAllocator().New(1).front();
                      page.objectId = id;
                      page.blockId = cached.block;
                      page.version = V(cached.version);
                      cache.GetMapper().MapPages(id, {page});
                      cache.GetMapper().UpdatePageVersion(page);
                      page.storedBytes = 1024 + 16;
                      cache.GetMapper().UpdateStoredSize(id, {page});
                      if (cached.dirty || cached.pinned)
                          cache.GetAllocator().Lock({page});
                      if (cached.pinned)
                          cache.GetMapper().PinPages({page});
                      if (cached.dirty)
                      {
                          page.modTime = cache.GetMapper().NextModTime();
                          cache.GetMapper().MarkPagesDirty({page});
                      }
                  }
                  scope.Commit();
              });
    }

    // On the host.
    std::string CachedBlocksOnHost()
    {
        std::string text;
        for (const PageDescriptor& page : host->cache->GetMapper().GetPages(id, {0, 64}))
            text += std::to_string(page.blockId) + " ";
        return text;
    }
    std::string CachedBlocks()
    {
        std::string text;
        RunOn(hostRef, [&](ScriptActor&) { text = CachedBlocksOnHost(); });
        return text;
    }

    std::shared_ptr<InvalidationRequestBase> MakeRequest()
    {
        std::shared_ptr<InvalidationRequestBase> request;
        RunOn(hostRef,
              [&](ScriptActor&)
              {
                  InvalidationRequestFactory factory(host->cache, hostRef);
                  request = factory.CreateRequest(PersistedInvalidation{file, 7});
              });
        return request;
    }

    // Runs a request to its end; "" when it succeeded, else the failure's text.
    std::string Execute(const std::shared_ptr<InvalidationRequestBase>& request)
    {
        std::string outcome;
        RunOn(hostRef,
              [&](ScriptActor& self)
              {
                  try
                  {
                      self.Await(request->AsyncExecute());
                  }
                  catch (const std::exception& e)
                  {
                      outcome = GetExceptionInnerWhat(e);
                  }
              });
        return outcome;
    }

    // Lets the host run what its mailbox holds until `done` is true on it.
    void RunHostUntil(const std::function<bool()>& done)
    {
        RunOn(hostRef,
              [&](ScriptActor& self)
              {
                  while (!done())
                      self.AwaitFor(0);
              });
    }

    const FileId file = DriverFile(1);
    const ExtendedObjectId id{DriverFile(1)};
    NullObserver observer;
    std::shared_ptr<UpdaterDouble> updater = std::make_shared<UpdaterDouble>();
    ResizeHelperDouble resize;
    ActorSystem system;
    VersionsBackend* backend = nullptr;
    EngineHost* host = nullptr;
    ActorRef backendRef;
    ActorRef hostRef;
};

} // namespace

TEST_F(InvalidationRequestTest, StalePagesGoExceptLocalChanges)
{
    struct Case
    {
        const char* name;
        std::vector<CachedPage> pages;
        std::map<uint32_t, Version> changed;
        std::string remaining;
        int asked;
    };
    std::vector<CachedPage> tenBlocks;
    for (uint32_t block = 0; block < 10; ++block)
        tenBlocks.push_back({block, 1});
    const std::vector<Case> cases = {
        {"no cached page: nothing asked", {}, {{1, V(2)}}, "", 0},
        {"blocks 3 4 5 9 of 0-9 changed", tenBlocks, {{3, V(2)}, {4, V(2)}, {5, V(2)}, {9, V(2)}}, "0 1 2 6 7 8 ", 1},
        {"nothing changed", {{2, 1}, {3, 1}}, {}, "2 3 ", 1},
        {"a stale dirty page keeps its local data", {{2, 1, true}, {3, 1}}, {{2, V(2)}, {3, V(2)}}, "2 ", 1},
        {"a stale pinned clean page goes", {{2, 1, false, true}, {3, 1}}, {{2, V(2)}}, "3 ", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RunOn(hostRef,
              [&](ScriptActor&) {
                  host->cache->InvalidateRange(file, {0, 64}, InvalidationStrategy::RemoveAll);
              });
        CachePages(c.pages);
        backend->changed = c.changed;
        const int before = backend->asked;
        EXPECT_EQ(Execute(MakeRequest()), "");
        EXPECT_EQ(CachedBlocks(), c.remaining);
        EXPECT_EQ(backend->asked - before, c.asked);
    }
}

TEST_F(InvalidationRequestTest, FailuresRemoveNothing)
{
    CachePages({{1, 1}, {2, 1}});
    backend->changed = {{1, V(2)}};

    backend->fail = true;
    EXPECT_EQ(Execute(MakeRequest()), "layout read failed");
    EXPECT_EQ(CachedBlocks(), "1 2 ");
    backend->fail = false;

    host->active = false;
    EXPECT_EQ(Execute(MakeRequest()), "Cache stopping.");
    EXPECT_EQ(CachedBlocks(), "1 2 ");
    host->active = true;

    // A request whose engine is gone before it starts sends nothing.
    std::shared_ptr<InvalidationRequestBase> orphan;
    RunOn(hostRef,
          [&](ScriptActor&)
          {
              std::shared_ptr<BlockStore::Cache> gone = MakeMemoryCache(DRIVER_PAGE_SIZE, 8, &observer, nullptr);
              orphan = InvalidationRequestFactory(gone, hostRef).CreateRequest(PersistedInvalidation{file, 1});
          });
    const int asked = backend->asked;
    EXPECT_EQ(Execute(orphan), "Cache stopping.");
    EXPECT_EQ(backend->asked, asked);

    // The outcome holds for every later subscriber.
    std::shared_ptr<InvalidationRequestBase> request = MakeRequest();
    EXPECT_EQ(Execute(request), "");
    EXPECT_EQ(CachedBlocks(), "2 ");
    RunOn(hostRef, [&](ScriptActor& self) { EXPECT_NO_THROW(self.Await(request->Subscribe())); });
    RunOn(hostRef,
          [&](ScriptActor& self)
          {
              EXPECT_EQ(ThrownMessage([&] { self.Await(orphan->Subscribe()); }), "Cache stopping.");
              EXPECT_TRUE(request->IsMatchingFrontend(request->Subscribe()) == false);
          });
}

TEST_F(InvalidationRequestTest, CancelBeforeTheAnswerIgnoresIt)
{
    CachePages({{1, 1}, {2, 1}});
    backend->changed = {{1, V(2)}, {2, V(2)}};
    backend->gate = system.CreateActorOf("Gate", [] { return new GateActor(); });
    std::shared_ptr<InvalidationRequestBase> request = MakeRequest();
    std::shared_ptr<FutureMessage> frontend;
    RunOn(hostRef, [&](ScriptActor&) { frontend = request->AsyncExecute(); });
    // The question waits at the stage below.
    RunHostUntil([&] { return backend->asked == 1; });
    RunOn(hostRef,
          [&](ScriptActor& self)
          {
              EXPECT_TRUE(request->IsMatchingFrontend(frontend));
              request->Cancel();
              EXPECT_EQ(ThrownMessage([&] { self.Await(frontend); }), "Operation cancelled");
          });
    ExternCall(MessagePriority::Normal, backend->gate, &GateBase::Open);
    // The late answer reaches the request and removes nothing.
    RunHostUntil([&] { return host->computed == 1; });
    RunOn(hostRef, [&](ScriptActor& self) { self.AwaitFor(0); });
    EXPECT_EQ(CachedBlocks(), "1 2 ");
    RunOn(hostRef, [&](ScriptActor& self)
          { EXPECT_EQ(ThrownMessage([&] { self.Await(request->Subscribe()); }), "Operation cancelled"); });
}

TEST_F(InvalidationRequestTest, CancelWhileApplyingStopsBeforeTheNextInterval)
{
    CachePages({{1, 1}, {2, 1}, {4, 1}, {6, 1}, {7, 1}});
    backend->changed = {{1, V(2)}, {4, V(2)}, {6, V(2)}};
    LogCapture log("DataCache.InvalidationRequest");
    // The second interval [4, 5) waits for a read of block 4 that the test holds.
    std::unique_ptr<AwaitableBlockRangeGuard> read;
    RunOn(hostRef,
          [&](ScriptActor&) {
              read.reset(new AwaitableBlockRangeGuard(host->cache->LockFrontend(id, {4, 5})));
          });
    std::shared_ptr<InvalidationRequestBase> request = MakeRequest();
    std::shared_ptr<FutureMessage> frontend;
    RunOn(hostRef, [&](ScriptActor&) { frontend = request->AsyncExecute(); });
    RunHostUntil([&] { return host->computed == 1 && CachedBlocksOnHost() == "2 4 6 7 "; });
    RunOn(hostRef,
          [&](ScriptActor& self)
          {
              request->Cancel();
              read.reset();
              EXPECT_EQ(ThrownMessage([&] { self.Await(frontend); }), "Operation cancelled");
          });
    RunHostUntil([&] { return log.Count("Invalidation processing was cancelled while invalidating file ") == 1; });
    EXPECT_EQ(CachedBlocks(), "2 6 7 ");
    EXPECT_EQ(log.Count("Invalidation processing was cancelled while invalidating file " + ToString(file)), 1u);
}
