// The data cache actor killed with SIGKILL inside its requests: a child process runs the actor over a cache
// folder and the scripted stage below (reporting what the stage below stores, as a log store would keep
// it), writes, reads through, drops and flushes at random, and is killed at one of the requests' named
// points. The parent rebuilds the actor over the same folder and what the stage below held, and reads
// every block back: each acknowledged write with its bytes; the block rewritten at the kill with its new
// bytes or its previous ones, never an error and never an older block from below. A pending invalidation
// of a block another machine changed, left unprocessed by the child, survives and is carried out.
//
// A rewrite of blocks whose local changes are not yet written back, and a cut of such a file behind its
// second block, killed at each point of the write: the blocks read as their previous bytes or all as the new
// ones, and the cache writes back and flushes the file.

#include <sys/wait.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "AdapterFixture.h"
#include "BlockStore/Common/PutRequest.h"
#include "Common/Utils/Singleton.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/TestSeed.h"

namespace
{

using namespace CacheTest;
using BlockStore::CacheControl;

constexpr uint32_t BLOCKS = 12;
// The block another machine changes; its invalidation is left pending.
constexpr uint32_t REMOTE_BLOCK = 30;
constexpr uint64_t REMOTE_VERSION = 1000000;
// Blocks only the stage below holds (another machine wrote them): reads of them go through to it.
constexpr uint32_t BELOW_FIRST = 40;
constexpr uint32_t BELOW_END = 50;
constexpr int MAX_OPERATIONS = 3000;

const char* Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

uint64_t DataVersion(const std::string& data)
{
    const size_t at = data.find(" version ");
    return at == std::string::npos ? 0 : std::stoull(data.substr(at + 9));
}

// The actor as the engine makes it, over a cache folder, with the doubles around it.
struct Rig
{
    explicit Rig(const std::string& folder)
    {
        root.SetBasePath(folder);
        backendRef = system.CreateActorOf("LogStore", [this] { return backend = new BackendDouble(&allocator); });
        fileStoreRef = system.CreateActorOf("FileStore", [this] { return fileStore = new FileStoreDouble(); });
        fileStore->known = {file};
        configRef = system.CreateActorOf("ClientConfigManager", [this] { return config = new ConfigManagerDouble(); });
    }
    ~Rig() { system.Destroy(60); }

    template <class Method, class... Args> auto Call(Method method, Args&&... args)
    {
        return ExternCall(MessagePriority::Normal, adapterRef, method, std::forward<Args>(args)...);
    }

    void Start(const std::string& id)
    {
        // Write-back only when asked, so that the reports follow the operations.
        config->SetTarget("DataCache", DataCacheSection({CacheSetting("Size", 1), CacheSetting("Id", id),
                                                         CacheSetting("UploadDelay", 4294967295u),
                                                         CacheSetting("ScheduleUploadInterval", 1)}));
        adapterRef = system.CreateActorOf(BlockStore::CacheAdapter::ACTOR_NAME,
                                          [&]
                                          {
                                              return BlockStore::MakeCacheActor(
                                                         backendRef, nullptr, configRef, &allocator, root, nullptr,
                                                         BlockStore::CacheResetPolicy::Keep, false)
                                                  .release();
                                          });
        Call(&CacheControl::Start, std::shared_ptr<ActorRefBase>(fileStoreRef), std::weak_ptr<ActorRefBase>());
    }
    BlockStore::Block MakeBlock(uint32_t id, uint64_t version)
    {
        BlockStore::Block block(id, BlockStore::BlockBuffer(ToMemRange(DataOf(id, version)), MemRange(), &allocator));
        block.SetAuxData(BlockStore::AuxData{{"tag", TagOf(id, version)}});
        FileMetadataOperation op = FileMetadataOperation::BuildNew();
        op.fileSize = uint64_t(id + 1) * REQUEST_BLOCK_SIZE;
        BlockStore::SetMetadataOperation(&block, op);
        return block;
    }
    void Put(uint32_t first, uint32_t count, uint64_t version)
    {
        BlockStore::PutRequest request;
        request.fileId = file;
        for (uint32_t id = first; id < first + count; ++id)
            request.blocks.push_back(MakeBlock(id, version));
        Call(&BlockStore::BlockStoreBase::Put, &request);
    }
    // "id:version " per block read, or "error: " and the failure.
    std::string Read(uint32_t first, uint32_t end)
    {
        BlockStore::GetRequest request;
        request.fileId = file;
        request.blocks = {first, end};
        std::string text;
        const std::string failure =
            ThrownMessage([&] { text = Describe(Call(&BlockStore::BlockStoreBase::Get, &request)); });
        if (failure != NOTHING_THROWN)
            return "error: " + failure;
        for (size_t at; (at = text.find("+meta")) != std::string::npos;)
            text.erase(at, 5);
        return text;
    }

    const FileId file = DriverFile(1);
    VelorRootPath root;
    BlockStore::BlockBufferAllocator allocator{REQUEST_BLOCK_SIZE};
    ActorSystem system;
    BackendDouble* backend = nullptr;
    FileStoreDouble* fileStore = nullptr;
    ConfigManagerDouble* config = nullptr;
    ActorRef backendRef, fileStoreRef, configRef, adapterRef;
};

std::mutex g_reportMutex;
void Report(const std::string& line)
{
    std::lock_guard lock(g_reportMutex);
    ReportToParent(line);
}

// Operations: "W first count version" (put), "R first end" (read; some of blocks only the stage below
// holds), "F" (write every dirty page back).
std::string NextOperation(std::mt19937_64& random, uint64_t* versions)
{
    const uint32_t kind = random() % 100;
    const uint32_t first = random() % BLOCKS;
    if (kind < 45)
    {
        const uint32_t count = 1 + random() % std::min<uint32_t>(3, BLOCKS - first);
        return "W " + std::to_string(first) + " " + std::to_string(count) + " " + std::to_string(++*versions);
    }
    if (kind < 70)
        return "R " + std::to_string(first) + " " +
               std::to_string(std::min(BLOCKS, first + 1 + uint32_t(random() % 4)));
    if (kind < 85)
    {
        const uint32_t below = BELOW_FIRST + random() % (BELOW_END - BELOW_FIRST);
        return "R " + std::to_string(below) + " " + std::to_string(below + 1);
    }
    return "F";
}

// The writer. Reports "id <cache id>", every block the stage below stores ("S block data-version
// version"), the pending invalidation ("I"), and each operation before ("B <op>") and after it ("E", or
// "X <failure>"). The named point VELOR_CRASH_POINT is armed before operation VELOR_CRASH_AT.
VELOR_TEST_CHILD(AdapterCrashDriver)
{
    Rig rig(Env("VELOR_CACHE_ROOT"));
    rig.backend->onStored = [](const FileId&, uint32_t block, const BackendBlock& stored)
    {
        Report("S " + std::to_string(block) + " " + std::to_string(DataVersion(stored.data)) + " " +
               std::to_string(stored.version.GetValue()));
    };
    rig.Start("");
    Report("id " + rig.Call(&CacheControl::GetCacheInfo).cacheId);
    // Another machine changes a block this one has written back; the invalidation stays pending while
    // invalidation requests are paused.
    rig.Put(REMOTE_BLOCK, 1, 1);
    rig.Call(&CacheControl::ForceFlush);
    rig.Call(&CacheControl::OnGetLimitChanged, 0u);
    rig.backend->Store(rig.file, rig.MakeBlock(REMOTE_BLOCK, REMOTE_VERSION));
    rig.Call(&BlockStore::BlockStoreInvalidate::Invalidate, rig.file,
             BlockStore::BlockInterval{REMOTE_BLOCK, REMOTE_BLOCK + 1}, false);
    Report("I");
    for (uint32_t block = BELOW_FIRST; block < BELOW_END; ++block)
        rig.backend->Store(rig.file, rig.MakeBlock(block, 2000000 + block));

    const std::string point = Env("VELOR_CRASH_POINT");
    const uint64_t armAt = std::strtoull(Env("VELOR_CRASH_AT"), nullptr, 10);
    std::mt19937_64 random(std::strtoull(Env("VELOR_SEED"), nullptr, 10));
    uint64_t versions = 1;
    for (uint64_t index = 0; index < MAX_OPERATIONS; ++index)
    {
        if (index == armAt)
        {
            DebugPointManager::enabled = true;
            Singleton<DebugPointManager>::Instance().GetControl()->Arm(point, "Crash", 1, 1);
        }
        const std::string op = NextOperation(random, &versions);
        Report("B " + op);
        std::istringstream in(op);
        char kind = 0;
        in >> kind;
        const std::string failure = ThrownMessage(
            [&]
            {
                if (kind == 'W')
                {
                    uint32_t first = 0, count = 0;
                    uint64_t version = 0;
                    in >> first >> count >> version;
                    rig.Put(first, count, version);
                }
                else if (kind == 'R')
                {
                    uint32_t first = 0, end = 0;
                    in >> first >> end;
                    const std::string answer = rig.Read(first, end);
                    if (answer.rfind("error: ", 0) == 0)
                        VELOR_THROW(IoException(answer));
                }
                else
                    rig.Call(&CacheControl::ForceFlush);
            });
        Report(failure == NOTHING_THROWN ? "E" : "X " + failure);
    }
    return 3; // never killed
}

class AdapterCrashTest : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override { std::cout << "VELOR_SEED=" << seed << std::endl; }

    const uint64_t seed = TestSeed();
    TempDir dir{"velor-adapter-crash"};
};

TEST_P(AdapterCrashTest, KilledInsideARequestEveryAcknowledgedWriteReadsBack)
{
    const std::string point = GetParam();
    std::mt19937_64 random(seed);
    const uint64_t armAt = 10 + random() % 60;
    std::string id;
    std::map<uint32_t, uint64_t> acknowledged;               // block -> data version
    std::map<uint32_t, std::pair<uint64_t, uint64_t>> below; // block -> data version, version
    std::optional<std::string> inFlight;
    bool pendingInvalidation = false;
    {
        ChildProcess child("AdapterCrashDriver",
                           {"VELOR_CACHE_ROOT=" + dir.Path().string(), "VELOR_SEED=" + std::to_string(seed),
                            "VELOR_CRASH_POINT=" + point, "VELOR_CRASH_AT=" + std::to_string(armAt)});
        for (const std::string& line : child.Drain(std::chrono::seconds(120)))
        {
            std::istringstream in(line);
            std::string kind;
            in >> kind;
            if (kind == "id")
                in >> id;
            else if (kind == "S")
            {
                uint32_t block = 0;
                uint64_t data = 0, version = 0;
                in >> block >> data >> version;
                below[block] = {data, version};
            }
            else if (kind == "I")
                pendingInvalidation = true;
            else if (kind == "B")
                inFlight = line.substr(2);
            else if (kind == "E" || kind == "X")
            {
                std::istringstream op(*inFlight);
                char opKind = 0;
                op >> opKind;
                if (opKind == 'W' && kind == "E")
                {
                    uint32_t first = 0, count = 0;
                    uint64_t version = 0;
                    op >> first >> count >> version;
                    for (uint32_t block = first; block < first + count; ++block)
                        acknowledged[block] = version;
                }
                inFlight.reset();
            }
        }
        const std::optional<int> status = child.Wait(std::chrono::seconds(60));
        ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL)
            << "the child was not killed at " << point;
    }
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(pendingInvalidation);
    acknowledged[REMOTE_BLOCK] = REMOTE_VERSION;
    for (uint32_t block = BELOW_FIRST; block < BELOW_END; ++block)
        acknowledged[block] = 2000000 + block;

    // The stage below as the child left it, and the actor over the same folder.
    Rig rig(dir.Path().string());
    for (const auto& [block, versions] : below)
    {
        const BlockStore::Block made = rig.MakeBlock(block, versions.first);
        const BasicMutableBuffer data = made.buffer.GetDataBuffer();
        rig.backend->Preload(rig.file, block,
                             BackendBlock{std::string(data.Data(), data.Size()),
                                          BlockStore::AuxData{{"tag", TagOf(block, versions.first)}},
                                          Version(NodeId{9}, versions.second)});
    }
    rig.Start(id);
    EXPECT_EQ(rig.Call(&CacheControl::GetCacheInfo).cacheId, id);
    rig.Call(&BlockStore::BlockStoreInvalidate::AwaitAllPendingInvalidates);

    // The blocks the interrupted put was writing, with their new version.
    std::map<uint32_t, uint64_t> rewritten;
    if (inFlight && (*inFlight)[0] == 'W')
    {
        std::istringstream op(inFlight->substr(2));
        uint32_t first = 0, count = 0;
        uint64_t version = 0;
        op >> first >> count >> version;
        for (uint32_t block = first; block < first + count; ++block)
            rewritten[block] = version;
    }
    for (const auto& [block, version] : acknowledged)
    {
        SCOPED_TRACE("block " + std::to_string(block) + " at " + point);
        const std::string answer = rig.Read(block, block + 1);
        const std::string expected = std::to_string(block) + ":" + std::to_string(version) + " ";
        const auto interrupted = rewritten.find(block);
        if (interrupted == rewritten.end())
        {
            EXPECT_EQ(answer, expected);
            continue;
        }
        const std::string renewed = std::to_string(block) + ":" + std::to_string(interrupted->second) + " ";
        EXPECT_TRUE(answer == expected || answer == renewed) << answer;
    }
    // A block the interrupted put wrote first reads as its new bytes or as nothing.
    for (const auto& [block, version] : rewritten)
    {
        if (acknowledged.count(block))
            continue;
        const std::string answer = rig.Read(block, block + 1);
        EXPECT_TRUE(answer == "" || answer == std::to_string(block) + ":" + std::to_string(version) + " ") << answer;
    }
}

INSTANTIATE_TEST_SUITE_P(FivePoints, AdapterCrashTest,
                         ::testing::Values(DebugPointNames::CacheUpdateRequestMappedButNotUpdated,
                                           DebugPointNames::CacheUpdateRequestUpdatedInStoreButNotInLMDB,
                                           DebugPointNames::CacheRetrieveRequestUpdatedInStoreButNotInLMDB,
                                           DebugPointNames::CacheBackendUpdateRequestBeforeDirtyCleanup,
                                           DebugPointNames::CacheCacheUpdaterBeginProcessUpdates),
                         [](const ::testing::TestParamInfo<const char*>& info)
                         {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '.')
                                     c = '_';
                             return name;
                         });

// Writes blocks 0 to 3 (version 1, dirty), then arms the point and rewrites them (version 2), or cuts the
// file behind block 1, which it writes as version 2 ("VELOR_CUT" set).
VELOR_TEST_CHILD(AdapterRewriteDriver)
{
    Rig rig(Env("VELOR_CACHE_ROOT"));
    rig.Start("");
    Report("id " + rig.Call(&CacheControl::GetCacheInfo).cacheId);
    rig.Put(0, 4, 1);
    Report("written");
    DebugPointManager::enabled = true;
    Singleton<DebugPointManager>::Instance().GetControl()->Arm(Env("VELOR_CRASH_POINT"), "Crash", 1, 1);
    if (std::string(Env("VELOR_CUT")).empty())
    {
        rig.Put(0, 4, 2);
        return 3; // never killed
    }
    BlockStore::TruncateRequest cut;
    cut.fileId = rig.file;
    cut.blocks.push_back(rig.MakeBlock(1, 2));
    rig.Call(&BlockStore::BlockStoreBase::Truncate, &cut);
    return 3;
}

class AdapterRewriteCrashTest : public ::testing::TestWithParam<std::tuple<const char*, bool>>
{
protected:
    TempDir dir{"velor-adapter-rewrite"};
};

TEST_P(AdapterRewriteCrashTest, KilledWhileRewritingDirtyBlocksLeavesTheOldOrTheNewBytesWhole)
{
    const std::string point = std::get<0>(GetParam());
    const bool cut = std::get<1>(GetParam());
    std::string id;
    bool written = false;
    {
        ChildProcess child("AdapterRewriteDriver",
                           {"VELOR_CACHE_ROOT=" + dir.Path().string(), "VELOR_CRASH_POINT=" + point,
                            cut ? "VELOR_CUT=1" : "VELOR_NO_CUT="});
        for (const std::string& line : child.Drain(std::chrono::seconds(120)))
        {
            if (line.rfind("id ", 0) == 0)
                id = line.substr(3);
            written = written || line == "written";
        }
        const std::optional<int> status = child.Wait(std::chrono::seconds(60));
        ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL)
            << "the child was not killed at " << point;
    }
    ASSERT_TRUE(written);
    Rig rig(dir.Path().string());
    rig.Start(id);
    EXPECT_EQ(rig.Call(&CacheControl::GetCacheInfo).cacheId, id);
    std::map<uint32_t, std::string> read;
    if (cut)
    {
        const std::string whole = rig.Read(0, 4);
        EXPECT_TRUE(whole == "0:1 1:1 2:1 3:1 " || whole == "0:1 1:2 ") << whole;
        for (uint32_t block = 0; block < 4; ++block)
            read[block] = rig.Read(block, block + 1);
    }
    for (uint32_t block = 0; block < 4 && !cut; ++block)
    {
        read[block] = rig.Read(block, block + 1);
        const std::string old = std::to_string(block) + ":1 ", renewed = std::to_string(block) + ":2 ";
        EXPECT_TRUE(read[block] == old || read[block] == renewed) << "block " << block << ": " << read[block];
    }
    // What survived is written back, and a flush of the file ends.
    EXPECT_EQ(ThrownMessage([&] { rig.Call(&CacheControl::ForceFlush); }), NOTHING_THROWN);
    EXPECT_EQ(ThrownMessage([&] { rig.Call(&BlockStore::BlockStoreBase::Flush, BlockStore::VecINodeIds{rig.file}); }),
              NOTHING_THROWN);
    for (uint32_t block = 0; block < 4; ++block)
        EXPECT_EQ(rig.Read(block, block + 1), read[block]) << "block " << block;
    // Writes of the file go on.
    rig.Put(0, 4, 3);
    for (uint32_t block = 0; block < 4; ++block)
        EXPECT_EQ(rig.Read(block, block + 1), std::to_string(block) + ":3 ");
}

INSTANTIATE_TEST_SUITE_P(
    EachPointOfAWrite, AdapterRewriteCrashTest,
    ::testing::Combine(::testing::Values(DebugPointNames::CacheUpdateRequestMappedButNotUpdated,
                                         DebugPointNames::CacheCacheStoreSave,
                                         DebugPointNames::CacheUpdateRequestUpdatedInStoreButNotInLMDB),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<const char*, bool>>& info)
    {
        std::string name = std::get<0>(info.param);
        for (char& c : name)
            if (c == '.')
                c = '_';
        return name + (std::get<1>(info.param) ? "_Cut" : "_Rewrite");
    });

} // namespace
