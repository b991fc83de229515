// Reads of files created from an external base (one object of another store, or an HTTP resource)
// through the log store over the scripted object store: URLs decrypted with the common configuration key
// or the file's key, exact sizes, the refusals, and the IO statistics by source as stored through the
// metadata store.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "Actors/ActorFace.h"
#include "Actors/ActorSystem.h"
#include "Actors/ExternCall.h"
#include "BlockStore/LogStore/LogStore.h"
#include "Common/Profile/ProfileScope.h"
#include "ConfigManager/CommonConfigKeyHelper.h"
#include "Crypto/AESCipher.h"
#include "Crypto/AESCryptoHelper.h"
#include "Crypto/CryptoException.h"
#include "LayoutHarness.h"
#include "MetaStoreDouble.h"
#include "ObjectStore/ObjectStoreExceptions.h"
#include "TestSupport/ConfigManagerDouble.h"
#include "TestSupport/ScriptedObjectStore.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;
using LayoutTest::FileLayoutManagerDouble;

namespace
{

const FileId FILE_ID(Version(NodeId{1}, 700));
constexpr uint64_t BLOCK_SIZE = 4096;
const std::string URL = "https://files.example/base.bin?sig=secret";

enum class Base
{
    Http,
    SingleObject,
};

struct World
{
    explicit World(VolmarkVersion volmark, bool emptyCommonKey = false) : allocator(BLOCK_SIZE)
    {
        commonKey = AESCipher::GenerateKey();
        SecureString storedKey = emptyCommonKey ? SecureString() : commonKey;
        storeActor = system.CreateActorOf("Store",
                                          [this]
                                          {
                                              store = new ScriptedObjectStore();
                                              return store;
                                          });
        configManager = system.CreateActorOf(
            "ClientConfigManager",
            [this, &storedKey]
            {
                config = new ConfigManagerDouble();
                config->SetTarget(Config::CONFIG_BOOTSTRAP_TARGET,
                                  {Config::Setting("ConfigBootstrap.commonConfigKey", ToPlainString(storedKey))});
                return config;
            });
        metaStore = system.CreateActorOf("MetaStore",
                                         [this]
                                         {
                                             meta = new MetaStoreDouble();
                                             return meta;
                                         });
        LogStoreParams params;
        params.volmarkVersion = volmark;
        params.bucketName = "bucket";
        params.objectPrefix = "vm";
        params.nodeId = NodeId{3};
        params.allocator = &allocator;
        auto manager = std::make_unique<FileLayoutManagerDouble>();
        layout = manager.get();
        logStoreActor = system.CreateActorOf(LogStore::ACTOR_NAME,
                                             [&]
                                             {
                                                 logStore = new LogStore(storeActor, metaStore, configManager, params,
                                                                         std::move(manager));
                                                 return logStore;
                                             });
    }
    ~World() { system.Destroy(60); }

    void SetBase(Base base, uint64_t size)
    {
        if (base == Base::Http)
        {
            AESCryptoHelper crypto;
            AESValue value = crypto.Encrypt(URL, AESCryptoKey(fileKey, AESCryptoKey::IV_AUTO_GENERATE));
            layout->bases[FILE_ID] = {ObjectLayout::HttpPointer{AESValue::Serialize(value), ""}, size};
        }
        else
        {
            Config::CommonConfigKeyHelper helper;
            helper.SetCommonConfigKey(commonKey);
            std::string iv;
            std::string encrypted = helper.EncryptCommon(URL, &iv);
            layout->bases[FILE_ID] = {ObjectLayout::SingleObjectPointer{encrypted, "base.bin", iv, "md5-of-base"},
                                      size};
        }
    }

    void Put(uint32_t block, const std::string& data, std::shared_ptr<ActorRefBase> target = nullptr)
    {
        PutRequest request;
        request.fileId = FILE_ID;
        std::string aux(8, 'a');
        request.blocks.emplace_back(
            block, BlockBuffer(MemRange(data.data(), data.size()), MemRange(aux.data(), aux.size()), &allocator));
        ExternCall(MessagePriority::Normal, target ? target : logStoreActor, &BlockStoreBase::Put, &request);
    }

    std::vector<std::string> Read(uint32_t first, uint32_t end, const SecureString& key)
    {
        GetRequest request;
        request.fileId = FILE_ID;
        request.blocks = BlockInterval(first, end);
        request.cryptoKey = key;
        std::vector<Block> blocks = ExternCall(MessagePriority::Normal, logStoreActor, &BlockStoreBase::Get, &request);
        std::vector<std::string> data;
        for (const Block& block : blocks)
            data.push_back(block.buffer.GetDataBuffer().ToMemRange().ToString());
        return data;
    }

    ActorSystem system;
    BlockBufferAllocator allocator;
    SecureString commonKey;
    SecureString fileKey = AESCipher::GenerateKey();
    ScriptedObjectStore* store = nullptr;
    ConfigManagerDouble* config = nullptr;
    FileLayoutManagerDouble* layout = nullptr;
    LogStore* logStore = nullptr;
    MetaStoreDouble* meta = nullptr;
    std::shared_ptr<ActorRefBase> storeActor;
    std::shared_ptr<ActorRefBase> metaStore;
    std::shared_ptr<ActorRefBase> configManager;
    std::shared_ptr<ActorRefBase> logStoreActor;
};

std::string Content(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    return bytes;
}

IOStats::GetStat Direct(uint64_t requests, uint64_t bytes)
{
    return IOStats::GetStat{requests, bytes, 0, 0, 0, 0};
}

// The six sums a get statistic feeds, by its descriptor and sub-type.
void ExpectSums(const IOStats& stats, const IOStatsUpdater::GetStatDescriptor& descriptor,
                std::optional<IOStats::SubType> subType, const IOStats::GetStat& expected, const char* what)
{
    const uint64_t values[] = {expected.directRequests,   expected.directBytes,     expected.remoteCacheRequests,
                               expected.remoteCacheBytes, expected.remoteCacheHits, expected.remoteCacheMisses};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(stats.Get(descriptor[i], subType), values[i]) << what << " field " << i;
}

} // namespace

// Reads of blocks 0..2 of a file whose external base holds `baseSize` bytes; `stored` bytes are really
// there. Block 1 may have been written since, into the volmark's own object.
TEST(BlockReaderTest, ExternalBaseReads)
{
    struct Case
    {
        const char* name;
        VolmarkVersion volmark;
        Base base;
        uint64_t baseSize;
        uint64_t stored;
        bool fileKey;
        bool writeBlock1;
        std::optional<bool> remoteCacheHit;
        bool emptyCommonKey;
        const char* failure; // "" for success
        size_t urlReads;
        IOStats::GetStat own, external, http;
    };
    const IOStats::GetStat none{};
    // clang-format off
    const Case cases[] = {
        {"http", VolmarkV10, Base::Http, 10000, 10000, true, false, {}, false, "", 3,
         none, Direct(3, 10000), Direct(3, 10000)},
        {"single object", VolmarkV10, Base::SingleObject, 5000, 5000, false, false, {}, false, "", 2,
         none, Direct(2, 5000), none},
        {"block written over the base", VolmarkV10, Base::Http, 10000, 10000, true, true, {}, false, "", 2,
         Direct(1, 1024 + 5), Direct(2, 5904), Direct(2, 5904)},
        {"through the remote cache", VolmarkV10, Base::Http, 10000, 10000, true, false, false, false, "", 3,
         none, {0, 0, 3, 10000, 0, 3}, {0, 0, 3, 10000, 0, 3}},
        {"remote cache hit, single object", VolmarkV10, Base::SingleObject, 4096, 4096, false, false, true, false, "", 1,
         none, {0, 0, 1, 4096, 1, 0}, none},
        {"short external read", VolmarkV10, Base::Http, 10000, 9000, true, false, {}, false,
         "Object read returned fewer bytes than the layout holds", 3, none, Direct(2, 8192), Direct(2, 8192)},
        {"http without the file key", VolmarkV10, Base::Http, 10000, 10000, false, false, {}, false,
         "Missing crypto key", 0, none, none, none},
        {"single object below VolmarkV9", VolmarkV8, Base::SingleObject, 5000, 5000, false, false, {}, false,
         "Single-object base files need the common configuration key", 0, none, none, none},
        // An empty key would hand the stored text over as the URL.
        {"single object with an empty common key", VolmarkV10, Base::SingleObject, 5000, 5000, false, false, {}, true,
         "Common config key is missing!", 0, none, none, none},
    };
    // clang-format on
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        World world(c.volmark, c.emptyCommonKey);
        world.SetBase(c.base, c.baseSize);
        std::string content = Content(c.baseSize);
        world.store->SetObject(URL, content.substr(0, c.stored));
        if (c.writeBlock1)
            world.Put(1, "fresh");
        world.store->AnswerFromRemoteCache(c.remoteCacheHit);

        std::vector<std::string> data;
        std::string failure = NOTHING_THROWN;
        std::string fullText;
        bool retriable = false;
        try
        {
            data = world.Read(0, 3, c.fileKey ? world.fileKey : SecureString());
        }
        catch (const std::exception& e)
        {
            failure = GetExceptionInnerWhat(e);
            fullText = e.what();
            auto* storeFailure = dynamic_cast<const ObjectStoreException*>(&e);
            retriable = storeFailure && storeFailure->IsRetriable();
        }
        if (*c.failure)
        {
            EXPECT_EQ(failure, c.failure);
            // A short answer may be cured by another attempt; the other refusals may not.
            EXPECT_EQ(retriable, c.urlReads != 0);
            // The URL's query (a signature) never reaches a failure text.
            EXPECT_EQ(fullText.find("sig=secret"), std::string::npos) << fullText;
        }
        else
        {
            EXPECT_EQ(failure, NOTHING_THROWN);
            std::vector<std::string> expected;
            for (uint64_t offset = 0; offset < c.baseSize && expected.size() < 3; offset += BLOCK_SIZE)
                expected.push_back(content.substr(offset, BLOCK_SIZE));
            if (c.writeBlock1)
                expected[1] = "fresh";
            EXPECT_EQ(data, expected);
        }
        IOStats stats = ExternCall(MessagePriority::Normal, world.logStoreActor, &IOStatsControl::GetIOStats);
        ExpectSums(stats, IOStatsUpdater::objectStoreDescriptor, std::nullopt, c.own, "own objects");
        ExpectSums(stats, IOStatsUpdater::httpDescriptor, std::nullopt, c.external, "external files");
        ExpectSums(stats, IOStatsUpdater::httpDescriptor, IOStats::SubType::File, c.http, "HTTP files");
        EXPECT_EQ(stats.Get(IOStats::Type::PutRequests), c.writeBlock1 ? 1u : 0u);
        EXPECT_EQ(world.store->Count("HttpGetObject"), c.urlReads);
        for (const auto& checksum : world.store->HttpChecksums())
            EXPECT_EQ(checksum,
                      c.base == Base::SingleObject ? std::optional<std::string>("md5-of-base") : std::nullopt);
    }
}

// This node's IO statistics are written when the log store stops, and a log store started again over the
// same metadata store goes on from the stored totals.
TEST(LogStoreIoStatsTest, AStopWritesTheCountsAndARestartGoesOnFromThem)
{
    World world(VolmarkV10);
    world.Put(0, "zero");
    world.system.StopActor(world.logStoreActor, 60);
    ActorFace<BlockingCall, TupleKeyStore> meta(world.metaStore);
    IOStatsUpdater reader(NodeId{99}, &meta, VolmarkV10);
    const IOStats stored = reader.AwaitGetAggregatedStats();
    EXPECT_EQ(stored.Get(IOStats::Type::PutRequests), 1u);
    const uint64_t firstBytes = stored.Get(IOStats::Type::PutBytes);
    EXPECT_GT(firstBytes, 1024u + 4); // the whole object: header, table and block

    LogStoreParams params;
    params.volmarkVersion = VolmarkV10;
    params.bucketName = "bucket";
    params.objectPrefix = "vm";
    params.nodeId = NodeId{3};
    params.allocator = &world.allocator;
    auto again =
        world.system.CreateActorOf(LogStore::ACTOR_NAME,
                                   [&]
                                   {
                                       return new LogStore(world.storeActor, world.metaStore, world.configManager,
                                                           params, std::make_unique<FileLayoutManagerDouble>());
                                   });
    world.Put(1, "one", again);
    const IOStats stats = ExternCall(MessagePriority::Normal, again, &IOStatsControl::GetIOStats);
    EXPECT_EQ(stats.Get(IOStats::Type::PutRequests), 2u);
    EXPECT_GT(stats.Get(IOStats::Type::PutBytes), firstBytes);
}

// A stop while a statistics flush waits in the metadata store and a read waits in the object store: the
// stop waits for both, which end as they would have, writes the counts, and only then lets go of the
// metadata store (the updater's face refuses calls from then on instead of reaching freed objects).
TEST(LogStoreIoStatsTest, AStopWaitsForTheCallsInFlightBeforeItLetsGoOfTheStores)
{
    World world(VolmarkV10);
    world.Put(0, "zero");
    // Only the flush's first commit waits: the stop's own flush goes through.
    world.meta->HoldCommits(1);
    std::future<void> flush = ExternAsync(MessagePriority::Normal, world.logStoreActor, &LogStoreControl::FlushIoStats);
    ASSERT_TRUE(world.meta->WaitCommitHeld());
    world.store->Hold("GetObject", true);
    GetRequest read;
    read.fileId = FILE_ID;
    read.blocks = BlockInterval(0, 1);
    std::future<std::vector<Block>> reading =
        ExternAsync(MessagePriority::Normal, world.logStoreActor, &BlockStoreBase::Get, &read);
    ASSERT_TRUE(world.store->WaitHeld("GetObject", 1));
    const long references = world.metaStore.use_count();

    std::future<void> stopping =
        std::async(std::launch::async, [&] { world.system.StopActor(world.logStoreActor, 60); });
    // The stop has begun: OnStop runs from here on, and waits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (world.logStoreActor->GetState() == ActorState::RUNNING && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(world.logStoreActor->GetState(), ActorState::STOPPING);
    EXPECT_EQ(world.metaStore.use_count(), references);

    world.store->Hold("GetObject", false);
    ExternCall(MessagePriority::Normal, world.storeActor, &ScriptedObjectStoreControl::ReleaseAllHeld);
    ExternCall(MessagePriority::Normal, world.metaStore, &MetaStoreDoubleControl::ReleaseCommits);
    EXPECT_NO_THROW(flush.get());
    std::vector<Block> blocks = reading.get();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].buffer.GetDataBuffer().ToMemRange().ToString(), "zero");
    stopping.get();

    EXPECT_EQ(world.metaStore.use_count(), references - 1);
    ActorFace<BlockingCall, TupleKeyStore> meta(world.metaStore);
    IOStatsUpdater reader(NodeId{99}, &meta, VolmarkV10);
    const IOStats stored = reader.AwaitGetAggregatedStats();
    EXPECT_EQ(stored.Get(IOStats::Type::PutRequests), 1u);
    EXPECT_EQ(stored.Get(IOStats::Type::GetRequests), 1u);
}

// A log store that stops after its metadata store (a tear-down stops every actor at once) has its
// deregistrations refused, and still ends its stop: it lets go of the object store below it.
TEST(LogStoreIoStatsTest, AStopAfterTheMetadataStoreStoppedStillLetsGoOfTheStores)
{
    World world(VolmarkV10);
    world.Put(0, "zero");
    world.system.StopActor(world.metaStore, 60);
    const long references = world.storeActor.use_count();
    world.system.StopActor(world.logStoreActor, 60);
    EXPECT_EQ(world.storeActor.use_count(), references - 1);
}

// The statistics' range reads through the metadata store are profiled under their own name.
TEST(LogStoreIoStatsTest, RangeReadsOfTheStatisticsAreProfiled)
{
    World world(VolmarkV10);
    Profiler* profiler = Singleton<ProfileManager>::Instance().Get<Profiler>(
        GetFunctionNameFromSignature(LogStore::KEY_STORE_READ_SIGNATURE));
    const uint64_t before = profiler->Iterations();
    ProfileManager::enabled = true;
    ExternCall(MessagePriority::Normal, world.logStoreActor, &IOStatsControl::GetIOStats);
    ProfileManager::enabled = false;
    EXPECT_GT(profiler->Iterations(), before);
}
