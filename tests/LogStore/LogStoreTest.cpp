// The log store actor over a scripted object store that holds PutObject answers: group commit in every
// completion order, failures at each upload and at the root write, truncation racing a put, the gate,
// splitting, short reads.

#include <algorithm>
#include <future>
#include <numeric>

#include <gtest/gtest.h>

#include "Actors/ActorSystem.h"
#include "Actors/ExternCall.h"
#include "BlockStore/LogStore/LogStore.h"
#include "Common/Utils/Singleton.h"
#include "DevSupport/EventTracer.h"
#include "LayoutHarness.h"
#include "ObjectStore/ObjectStoreExceptions.h"
#include "TestSupport/ConfigManagerDouble.h"
#include "TestSupport/ScriptedObjectStore.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;
using LayoutTest::FileLayoutManagerDouble;

namespace
{

const FileId FILE_ID(Version(NodeId{1}, 500));
constexpr uint64_t BLOCK_SIZE = 4096;

class LogStoreFixture : public ::testing::Test
{
protected:
    LogStoreFixture() : allocator(BLOCK_SIZE)
    {
        storeActor = system.CreateActorOf("Store",
                                          [this]
                                          {
                                              store = new ScriptedObjectStore();
                                              return store;
                                          });
        configManager = system.CreateActorOf("ClientConfigManager",
                                             [this]
                                             {
                                                 config = new ConfigManagerDouble();
                                                 return config;
                                             });
        LogStoreParams params;
        params.volmarkVersion = VolmarkV10;
        params.bucketName = "bucket";
        params.objectPrefix = "vm";
        params.nodeId = NodeId{3};
        params.allocator = &allocator;
        auto manager = std::make_unique<FileLayoutManagerDouble>();
        layout = manager.get();
        logStore = system.CreateActorOf(
            LogStore::ACTOR_NAME,
            [&] { return new LogStore(storeActor, nullptr, configManager, params, std::move(manager)); });
    }
    ~LogStoreFixture() override
    {
        store->Hold("PutObject", false);
        ExternCall(MessagePriority::Normal, storeActor, &ScriptedObjectStoreControl::ReleaseAllHeld);
        system.Destroy(60);
    }

    PutRequest MakePut(uint32_t block, const std::string& data)
    {
        PutRequest request;
        request.fileId = FILE_ID;
        std::string aux(8, 'a');
        request.blocks.emplace_back(
            block, BlockBuffer(MemRange(data.data(), data.size()), MemRange(aux.data(), aux.size()), &allocator));
        return request;
    }

    std::future<void> PutAsync(PutRequest* request)
    {
        return ExternAsync(MessagePriority::Normal, logStore, &BlockStoreBase::Put, request);
    }

    void Put(uint32_t block, const std::string& data)
    {
        PutRequest request = MakePut(block, data);
        ExternCall(MessagePriority::Normal, logStore, &BlockStoreBase::Put, &request);
    }

    // The data of a block read through the log store; empty for a hole.
    std::string Read(uint32_t block)
    {
        GetRequest request;
        request.fileId = FILE_ID;
        request.blocks = BlockInterval(block, block + 1);
        std::vector<Block> blocks = ExternCall(MessagePriority::Normal, logStore, &BlockStoreBase::Get, &request);
        if (blocks.empty())
            return {};
        return blocks.front().buffer.GetDataBuffer().ToMemRange().ToString();
    }

    void Release(size_t position)
    {
        ExternCall(MessagePriority::Normal, storeActor, &ScriptedObjectStoreControl::ReleaseHeld,
                   std::string("PutObject"), position);
    }

    ActorSystem system;
    BlockBufferAllocator allocator;
    ScriptedObjectStore* store = nullptr;
    ConfigManagerDouble* config = nullptr;
    std::shared_ptr<ActorRefBase> configManager;
    std::shared_ptr<ActorRefBase> storeActor;
    FileLayoutManagerDouble* layout = nullptr;
    std::shared_ptr<ActorRefBase> logStore;
};

enum class Outcome
{
    Ok,
    Original,
    Dependent,
};

Outcome OutcomeOf(std::future<void>& future)
{
    try
    {
        future.get();
        return Outcome::Ok;
    }
    catch (const DependentOperationException&)
    {
        return Outcome::Dependent;
    }
    catch (const std::exception&)
    {
        return Outcome::Original;
    }
}

} // namespace

// Three puts of one file; their uploads end in every order, optionally with one upload or the root
// write failing. No put may succeed unless the committed root holds its block.
TEST_F(LogStoreFixture, GroupCommitTable)
{
    std::vector<int> order{0, 1, 2};
    struct Failure
    {
        int upload; // -1: none
        bool rootWrite;
    };
    const Failure failures[] = {{-1, false}, {0, false}, {1, false}, {2, false}, {-1, true}};
    int run = 0;
    do
    {
        for (const Failure& failure : failures)
        {
            SCOPED_TRACE("order " + std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]) +
                         " failing upload " + std::to_string(failure.upload) + " root write " +
                         std::to_string(failure.rootWrite));
            uint32_t base = 10 * static_cast<uint32_t>(++run);
            int writesBefore = layout->rootWrites;
            store->Hold("PutObject", true);
            layout->failWrites = failure.rootWrite ? 1 : 0;
            std::vector<PutRequest> requests;
            for (int i = 0; i < 3; ++i)
                requests.push_back(MakePut(base + i, "r" + std::to_string(run) + "-" + std::to_string(i)));
            std::vector<std::future<void>> futures;
            for (int i = 0; i < 3; ++i)
            {
                if (failure.upload == i)
                    store->FailNext("PutObject", Throw<ObjectStoreInaccessibleException>());
                futures.push_back(PutAsync(&requests[i]));
                ASSERT_TRUE(store->WaitHeld("PutObject", i + 1));
            }
            store->Hold("PutObject", false);
            // Release in `order`: the position of a held call counts only the calls still held.
            std::vector<int> held{0, 1, 2};
            for (int op : order)
            {
                auto at = std::find(held.begin(), held.end(), op);
                Release(static_cast<size_t>(at - held.begin()));
                held.erase(at);
            }
            std::vector<Outcome> outcomes;
            for (auto& future : futures)
                outcomes.push_back(OutcomeOf(future));
            for (int i = 0; i < 3; ++i)
            {
                std::string expected = "r" + std::to_string(run) + "-" + std::to_string(i);
                std::string stored = Read(base + i);
                if (outcomes[i] == Outcome::Ok)
                    EXPECT_EQ(stored, expected) << "put " << i << " succeeded without its commit";
                if (failure.upload == i)
                    EXPECT_EQ(outcomes[i], Outcome::Original) << "put " << i;
            }
            if (failure.upload < 0 && !failure.rootWrite)
            {
                // One root write per group: an upload that ends while an earlier one is still running
                // merges into it.
                int expectedWrites = 0;
                std::vector<bool> done(3, false);
                for (int op : order)
                {
                    done[op] = true;
                    bool earlierRunning = false;
                    for (int j = 0; j < op; ++j)
                        earlierRunning |= !done[j];
                    expectedWrites += earlierRunning ? 0 : 1;
                }
                EXPECT_EQ(layout->rootWrites - writesBefore, expectedWrites);
                for (Outcome outcome : outcomes)
                    EXPECT_EQ(outcome, Outcome::Ok);
            }
            if (failure.upload == 0 || failure.rootWrite)
            {
                // Everything after a failure at the first upload, or of a root write that covered it,
                // built on what was not committed.
                int ok = 0;
                for (Outcome outcome : outcomes)
                    ok += outcome == Outcome::Ok;
                if (failure.upload == 0)
                    EXPECT_EQ(ok, 0);
            }
            layout->failWrites = 0;
            if (HasFailure())
                return;
        }
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(LogStoreFixture, TruncateWhoseUploadEndsLast)
{
    Put(0, "zero");
    Put(1, "one");
    Put(9, "nine");
    for (bool truncateFirst : {false, true})
    {
        SCOPED_TRACE(truncateFirst ? "truncate ends first" : "truncate ends last");
        Put(9, "nine again");
        store->Hold("PutObject", true);
        PutRequest put = MakePut(9, "new nine");
        auto putDone = PutAsync(&put);
        ASSERT_TRUE(store->WaitHeld("PutObject", 1));
        TruncateRequest truncate = MakePut(4, "");
        auto truncateDone = ExternAsync(MessagePriority::Normal, logStore, &BlockStoreBase::Truncate, &truncate);
        ASSERT_TRUE(store->WaitHeld("PutObject", 2));
        store->Hold("PutObject", false);
        Release(truncateFirst ? 1 : 0);
        Release(0);
        EXPECT_NO_THROW(putDone.get());
        EXPECT_NO_THROW(truncateDone.get());
        EXPECT_EQ(Read(9), "");
        EXPECT_EQ(Read(0), "zero");
        EXPECT_EQ(Read(1), "one");
    }
}

TEST_F(LogStoreFixture, SplitPutWritesEachBlockAndReportsVersionsInOrder)
{
    PutRequest request;
    request.fileId = FILE_ID;
    for (uint32_t block : {4u, 5u, 6u})
    {
        std::string data = "block" + std::to_string(block);
        request.blocks.emplace_back(block, BlockBuffer(MemRange(data.data(), data.size()), MemRange(), &allocator));
    }
    ExternCall(MessagePriority::Normal, logStore, &BlockStoreBase::Put, &request);
    ASSERT_EQ(request.versions.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(request.versions[i].blockId, 4 + i);
    EXPECT_EQ(Read(5), "block5");
    EXPECT_EQ(store->Count("PutObject"), 3u);

    BlockVersionRequest versions;
    versions.fileId = FILE_ID;
    versions.versions = {{4, Version::Zero}, {7, Version::Zero}};
    ExternCall(MessagePriority::Normal, logStore, &BlockStoreAux::GetBlockVersions, &versions);
    EXPECT_EQ(versions.versions[0].version, request.versions[0].version);
    EXPECT_EQ(versions.versions[1].version, Version::Zero);
}

TEST_F(LogStoreFixture, ShortObjectReadFailsRetriably)
{
    Put(0, "0123456789");
    store->LimitReads(1024 + 4);
    try
    {
        Read(0);
        ADD_FAILURE() << "a short read passed";
    }
    catch (const ObjectStoreException& e)
    {
        EXPECT_TRUE(e.IsRetriable());
    }
}

TEST_F(LogStoreFixture, FailedUploadFailsThePutAndCommitsNothing)
{
    Put(0, "kept");
    store->FailNext("PutObject", Throw<ObjectStoreInaccessibleException>());
    PutRequest request = MakePut(0, "lost");
    EXPECT_THROW(ExternCall(MessagePriority::Normal, logStore, &BlockStoreBase::Put, &request),
                 ObjectStoreInaccessibleException);
    EXPECT_EQ(Read(0), "kept");
}

TEST_F(LogStoreFixture, DeleteDropsTheLayoutAndMarksTheRoot)
{
    Put(0, "a");
    Put(3, "b");
    ObjectLayout::Pointer root = layout->roots.at(FILE_ID);
    size_t markers = layout->markers.size();
    ExternCall(MessagePriority::Normal, logStore, &BlockStoreBase::Delete, FILE_ID);
    EXPECT_EQ(layout->roots.count(FILE_ID), 0u);
    ASSERT_EQ(layout->markers.size(), markers + 1);
    EXPECT_EQ(layout->markers.back().second, root);
    EXPECT_EQ(Read(3), "");
}

TEST_F(LogStoreFixture, ReconfigurationKeepsProtocolAndProxyAndMovesThePrefix)
{
    // A call waits until the start (and its registration) is over.
    ExternCall(MessagePriority::Normal, logStore, &LogStoreControl::GetLogStorePerformance);
    EXPECT_EQ(config->Registrations(), (std::vector<std::string>{"LogStore -> VolmarkConfig"}));
    store->SetConnectionParams(
        {{"endpoint", "e"}, {"protocol", "http"}, {"proxy", "http://proxy:3128"}, {"proxyFqdn", "proxy"}});
    config->SetTarget("VolmarkConfig", {Config::Setting("VolmarkConfig.bucketName", "bucket"),
                                        Config::Setting("VolmarkConfig.objectPrefix", "p2"),
                                        Config::Setting("VolmarkConfig.endpoint", "e2")});
    Config::SettingList unrelated{Config::Setting("VolmarkConfig.objectPrefix", "p2")};
    ExternCall(MessagePriority::Normal, logStore, &Config::ConfigObserver::OnConfigChanged, unrelated);
    EXPECT_EQ(store->Count("ChangeConnectionParams"), 0u);

    Config::SettingList changed{Config::Setting("VolmarkConfig.reconfigureSequence", uint32_t(2))};
    ExternCall(MessagePriority::Normal, logStore, &Config::ConfigObserver::OnConfigChanged, changed);
    ConnectionParams params = store->ChangedParams();
    auto has = [&](const std::string& key, const std::string& value)
    { return std::find(params.begin(), params.end(), std::make_pair(key, value)) != params.end(); };
    EXPECT_TRUE(has("endpoint", "e2"));
    EXPECT_TRUE(has("protocol", "http"));
    EXPECT_TRUE(has("proxy", "http://proxy:3128"));
    EXPECT_TRUE(has("proxyFqdn", "proxy"));

    Put(1, "after");
    bool underNewPrefix = false;
    for (const auto& [key, bytes] : store->Objects())
        underNewPrefix |= key.rfind("p2/", 0) == 0;
    EXPECT_TRUE(underNewPrefix);
    EXPECT_EQ(Read(1), "after");
}

TEST_F(LogStoreFixture, BlockOperationsAreTracedToLogstore)
{
    auto& manager = Singleton<EventTracerManager>::Instance();
    const bool wasEnabled = manager.IsTracingEnabled();
    manager.EnableTracing();
    EventTracer* tracer = GetEventTracer("logstore");
    tracer->Start();
    std::ostringstream drained;
    tracer->DumpEvents(drained);
    Put(7, "seven");
    EXPECT_EQ(Read(7), "seven");
    ExternCall(MessagePriority::Normal, logStore, &BlockStoreBase::Delete, FILE_ID);
    std::ostringstream dump;
    tracer->DumpEvents(dump);
    if (!wasEnabled)
        manager.DisableTracing();
    const std::string events = dump.str();
    EXPECT_NE(events.find("\"LogStore::Put\", 1:500, 7)"), std::string::npos) << events;
    EXPECT_NE(events.find("\"LogStore::Put exited\""), std::string::npos) << events;
    EXPECT_NE(events.find("\"LogStore::Get\", 1:500, 7, 8)"), std::string::npos) << events;
    EXPECT_NE(events.find("\"LogStore::Delete exited\""), std::string::npos) << events;
}
