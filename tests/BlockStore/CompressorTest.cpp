// The LZ4 block stage over a store double, cross-checked with liblz4 in both directions; its settings;
// and the task slots both transform stages share.

#include <condition_variable>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <lz4.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BlockStore/Compressor/BlockCompressor.h"
#include "BlockStore/Compressor/CompressorSettings.h"
#include "ChainDoubles.h"
#include "Common/Compressor/Lz4Compressor.h"
#include "TestSupport/ConfigManagerDouble.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;
using namespace ChainTest;

namespace
{
constexpr uint64_t kBlockSize = 1 << 20;

std::string RandomBytes(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (auto& c : out)
        c = static_cast<char>(random());
    return out;
}

// Runs of text and runs of noise: compresses to roughly half.
std::string HalfCompressible(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string out;
    const std::string words = "the quick brown fox jumps over the lazy dog and keeps on running ";
    while (out.size() < size)
    {
        if (random() % 2)
            out += words.substr(random() % 20, 40);
        else
            for (int i = 0; i < 40; ++i)
                out.push_back(static_cast<char>(random()));
    }
    out.resize(size);
    return out;
}

class CompressorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_store = new StoreDouble(&m_allocator);
        StoreDouble* store = m_store;
        m_storeRef = TestSystem().CreateActorOf(UniqueName("DataCache"), [store] { return store; });
        auto storeRef = m_storeRef;
        auto* allocator = &m_allocator;
        m_compressor = TestSystem().CreateActorOf(
            UniqueName("Compressor"),
            [=] { return new BlockCompressor(std::make_unique<Lz4Compressor>(), storeRef, storeRef, allocator); });
        // Served once started: the settings of its start are in force before the test begins.
        ExternCall(MessagePriority::Normal, m_compressor, &BlockCompressorControl::GetInfo);
    }
    void TearDown() override
    {
        TestSystem().StopActor(m_compressor, 30);
        TestSystem().StopActor(m_storeRef, 30);
    }

    void Configure(const std::string& name, uint32_t value)
    {
        ExternCall(MessagePriority::Normal, m_compressor, &Config::Configurable::SetConfig,
                   Config::SettingList{Config::Setting("Compressor." + name, value)});
    }
    void Put(std::vector<std::pair<uint32_t, std::string>> blocks)
    {
        PutRequest request;
        request.fileId = m_file;
        for (auto& [id, data] : blocks)
            request.blocks.emplace_back(id, BlockBuffer(ToMemRange(data), MemRange(), &m_allocator));
        ExternCall(MessagePriority::Normal, m_compressor, &BlockStoreBase::Put, &request);
    }
    std::vector<Block> Get(BlockInterval blocks)
    {
        GetRequest request;
        request.fileId = m_file;
        request.blocks = blocks;
        return ExternCall(MessagePriority::Normal, m_compressor, &BlockStoreBase::Get, &request);
    }
    AuxData StoredAux(uint32_t id)
    {
        return AuxDataHelper::DeserializeHeader(ToMemRange(m_store->GetStored(m_file, id).aux));
    }
    void Store(uint32_t id, const std::string& data, const AuxData& aux)
    {
        std::string area(1024, '\0');
        const auto header = AuxDataWriter::SerializeHeader(aux, 1024 + data.size());
        std::memcpy(area.data(), header->Data(), header->Size());
        m_store->SetStored(m_file, id, StoredBlock{data, area});
    }
    CompressorPerformance Performance()
    {
        return ExternCall(MessagePriority::Normal, m_compressor, &BlockCompressorControl::GetPerformance);
    }

    BlockBufferAllocator m_allocator{kBlockSize};
    StoreDouble* m_store = nullptr;
    ActorRef m_storeRef;
    ActorRef m_compressor;
    const FileId m_file{Version(5, 1)};
};
} // namespace

// Zero, random and half-compressible blocks on both the inline and the task path: what is stored
// decompresses with liblz4 and reads back through the stage; blocks that do not shrink stay plain.
TEST_F(CompressorTest, RoundTripsOnBothPathsAgreeWithLiblz4)
{
    for (uint32_t threshold : {1u << 30, 1u})
    {
        Configure("DestageThreshold", threshold);
        const std::vector<std::string> blocks = {std::string(4096, '\0'), RandomBytes(4096, 1),
                                                 HalfCompressible(256 << 10, 2), HalfCompressible(1 << 20, 3),
                                                 std::string()};
        std::vector<std::pair<uint32_t, std::string>> request;
        for (size_t i = 0; i < blocks.size(); ++i)
            request.emplace_back(static_cast<uint32_t>(i), blocks[i]);
        Put(request);
        for (size_t i = 0; i + 1 < blocks.size(); ++i)
        {
            const StoredBlock stored = m_store->GetStored(m_file, static_cast<uint32_t>(i));
            const AuxData aux = StoredAux(static_cast<uint32_t>(i));
            if (i == 1)
            {
                EXPECT_EQ(stored.data, blocks[i]) << "random data stays plain";
                EXPECT_TRUE(aux.empty());
                continue;
            }
            EXPECT_EQ(aux.at("compr_scheme"), "lz4");
            EXPECT_EQ(aux.at("raw_size"), std::to_string(blocks[i].size()));
            EXPECT_LT(stored.data.size(), blocks[i].size());
            std::string plain(blocks[i].size(), '\0');
            EXPECT_EQ(LZ4_decompress_safe(stored.data.data(), plain.data(), static_cast<int>(stored.data.size()),
                                          static_cast<int>(plain.size())),
                      static_cast<int>(plain.size()));
            EXPECT_TRUE(plain == blocks[i]) << "block " << i;
        }
        EXPECT_TRUE(m_store->GetStored(m_file, 4).data.empty());

        const std::vector<Block> back = Get(BlockInterval(0, 5));
        ASSERT_EQ(back.size(), blocks.size());
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            EXPECT_TRUE(back[i].buffer.ToMemRange().ToString() == blocks[i]) << "block " << i;
            EXPECT_EQ(back[i].GetAuxData().count("compr_scheme"), 0u);
            EXPECT_EQ(back[i].GetAuxData().count("raw_size"), 0u);
        }
    }

    // liblz4's own output, marked, reads back through the stage, keeping other aux keys.
    const std::string text = HalfCompressible(100000, 9);
    std::string compressed(LZ4_compressBound(static_cast<int>(text.size())), '\0');
    compressed.resize(LZ4_compress_default(text.data(), compressed.data(), static_cast<int>(text.size()),
                                           static_cast<int>(compressed.size())));
    Store(9, compressed, {{"compr_scheme", "lz4"}, {"raw_size", std::to_string(text.size())}, {"tag", "t"}});
    const std::vector<Block> fromLiblz4 = Get(BlockInterval(9, 10));
    ASSERT_EQ(fromLiblz4.size(), 1u);
    EXPECT_TRUE(fromLiblz4[0].buffer.ToMemRange().ToString() == text);
    EXPECT_EQ(fromLiblz4[0].GetAuxData(), (AuxData{{"tag", "t"}}));

    const CompressorPerformance performance = Performance();
    EXPECT_EQ(performance.concurrentCompresses, 0u);
    EXPECT_EQ(performance.concurrentDecompresses, 0u);
    EXPECT_EQ(performance.totalCompressedBytes,
              performance.totalCompressedBytesRead + performance.totalCompressedBytesWritten);
    // The random block (stored plain, twice written and twice read) is in no total.
    EXPECT_EQ(performance.totalUncompressedBytesWritten, 2 * (4096 + (256 << 10) + (1 << 20)));
}

TEST_F(CompressorTest, DisabledPutsPassButGetsStillDecompressAndAccelerationNamesTheScheme)
{
    Configure("Lz4Acceleration", 5);
    Put({{0, std::string(8192, 'a')}});
    EXPECT_EQ(StoredAux(0).at("compr_scheme"), "lz4 (acceleration 5)");
    Configure("Enabled", 0);
    Put({{1, std::string(8192, 'b')}});
    EXPECT_EQ(m_store->GetStored(m_file, 1).data, std::string(8192, 'b'));
    const std::vector<Block> back = Get(BlockInterval(0, 2));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].buffer.ToMemRange().ToString(), std::string(8192, 'a'));
    EXPECT_EQ(back[1].buffer.ToMemRange().ToString(), std::string(8192, 'b'));
    const CompressionInfo info = ExternCall(MessagePriority::Normal, m_compressor, &BlockCompressorControl::GetInfo);
    EXPECT_FALSE(info.enabled);
    EXPECT_EQ(info.compressorName, "lz4 (acceleration 5)");
    EXPECT_EQ(info.destageThreshold, 1024u);
}

// A damaged block fails with its text and exactly one invalidation of [id, id + 1) at the data cache;
// with "IgnoreDecompressionErrors" a short decompression returns "raw_size" bytes whose unproduced part
// is zero.
TEST_F(CompressorTest, DamagedBlocksFailWithOneInvalidationOrAreIgnored)
{
    const std::string text = HalfCompressible(50000, 4);
    std::string compressed(LZ4_compressBound(static_cast<int>(text.size())), '\0');
    compressed.resize(LZ4_compress_default(text.data(), compressed.data(), static_cast<int>(text.size()),
                                           static_cast<int>(compressed.size())));
    std::string truncated = compressed.substr(0, compressed.size() / 2);
    struct Case
    {
        const char* name;
        std::string data;
        std::string rawSize;
        bool ignore;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"raw size not a number", compressed, "abc", false,
         "Decompress failed: uncompressed size is missing or invalid."},
        {"raw size empty", compressed, "", false, "Decompress failed: uncompressed size is missing or invalid."},
        {"raw size above the block size", compressed, std::to_string(kBlockSize + 1), false,
         "Decompress failed: uncompressed size is missing or invalid."},
        {"raw size below stored", compressed, "10", false,
         "Decompress failed: uncompressed size is smaller than the compressed size."},
        {"corrupt bytes", truncated, std::to_string(text.size()), false,
         "Decompress failed: uncompressed size mismatch."},
        {"corrupt bytes, ignored", truncated, std::to_string(text.size()), true, nullptr},
    };
    uint32_t id = 20;
    for (const Case& c : cases)
    {
        Configure("IgnoreDecompressionErrors", c.ignore);
        Store(id, c.data, {{"compr_scheme", "lz4"}, {"raw_size", c.rawSize}});
        const size_t before = m_store->Invalidations().size();
        LogCapture log("");
        std::vector<Block> blocks;
        const std::string error = ThrownMessage([&] { blocks = Get(BlockInterval(id, id + 1)); });
        if (c.error)
        {
            EXPECT_EQ(error, c.error) << c.name;
            ASSERT_TRUE(m_store->WaitInvalidations(before + 1)) << c.name;
            const auto invalidations = m_store->Invalidations();
            EXPECT_EQ(invalidations.size(), before + 1) << c.name;
            EXPECT_EQ(invalidations.back().fileId, m_file);
            EXPECT_EQ(invalidations.back().blocks, BlockInterval(id, id + 1)) << c.name;
        }
        else
        {
            ASSERT_EQ(error, "<nothing thrown>") << c.name;
            ASSERT_EQ(blocks.size(), 1u);
            const std::string got = blocks[0].buffer.ToMemRange().ToString();
            ASSERT_EQ(got.size(), text.size());
            EXPECT_EQ(log.Count("Decompress failed! The data returned is unreliable!"), 1u);
            // LZ4 refuses the cut input as a whole: nothing was produced, so nothing of the pool buffer shows.
            EXPECT_EQ(got, std::string(text.size(), '\0'));
        }
        ++id;
    }
}

TEST_F(CompressorTest, SettingsAreAppliedOnceAndConcurrencyZeroIsAuto)
{
    LogCapture log(m_compressor->GetName());
    Configure("DestageThreshold", 1024); // already in force
    Configure("Concurrency", 0);
    EXPECT_EQ(log.Count("Destage threshold set to "), 0u);
    Configure("DestageThreshold", 4096);
    EXPECT_EQ(log.Count("Destage threshold set to 4096", LogLevel::Notice), 1u);
    const auto effective =
        ExternCall(MessagePriority::Normal, m_compressor, &Config::Configurable::GetVariableEffectiveConfig);
    const auto& entry = effective.at("Compressor.Concurrency");
    EXPECT_EQ(entry.evaluatedDefault, std::optional<std::string>("auto"));
    EXPECT_EQ(entry.effectiveValue->ToString(), std::to_string(std::max(1u, std::thread::hardware_concurrency())));
    Configure("IgnoreDecompressionErrors", 1);
    EXPECT_EQ(log.Count("Velor client configured to ignore decompression errors!", LogLevel::Warning), 1u);
}

TEST(CompressorSettingsTest, TableIsByteExactAndRegistrationAppliesTheManagersSettings)
{
    const auto& table = Config::GetCompressorSettings();
    EXPECT_EQ(&table, &Config::GetCompressorSettings());
    struct Row
    {
        const char* name;
        const char* defaultValue;
        const char* values;
        const char* help;
        uint8_t visibility;
        uint8_t locality;
    };
    const std::vector<Row> rows = {
        {"Compressor.Enabled", "1", "0 = disabled, 1 = enabled (default)", "Turns compression on and off.", 0, 3},
        {"Compressor.Concurrency", "0", "Integer between 0 and 1024",
         "Maximum parallel compression/decompression tasks (0 means auto).", 0, 3},
        {"Compressor.DestageThreshold", "1024", "Integer between 1 and 2^32 - 1",
         "The threshold block size in bytes, at which blocks get destaged for parallel execution.", 0, 3},
        {"Compressor.Lz4Acceleration", "1", "Integer between 1 and 100",
         "Controls compression ratio vs. compression speed. 1 means maximum data compression (takes more resources "
         "on the local machine but reduces the network traffic).",
         0, 3},
        {"Compressor.IgnoreDecompressionErrors", "0", "Boolean flag, 0 - False (default), 1 - True",
         "Flag denoting whether decompression errors will be ignored.", 1, 1},
    };
    ASSERT_EQ(table.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& t = table[i].GetTemplate();
        EXPECT_EQ(table[i].GetFullName(), rows[i].name);
        EXPECT_EQ(table[i].GetDefaultValue().ToString(), rows[i].defaultValue);
        EXPECT_EQ(t.GetTypeDescription(), rows[i].values);
        EXPECT_EQ(t.GetDescription(), rows[i].help);
        EXPECT_EQ(t.GetVisibility(), rows[i].visibility);
        EXPECT_EQ(t.GetLocality(), rows[i].locality);
        EXPECT_EQ(t.GetEffect(), Config::SettingTemplate::Immediate);
        EXPECT_EQ(t.GetConfigurable(), Config::SettingTemplate::Yes);
        EXPECT_EQ(t.GetEncryption(), 1);
    }
    EXPECT_THROW(table[3].CreateSetting(uint32_t(101)), SettingValidationFailedException);
    EXPECT_THROW(table[3].CreateSetting(uint32_t(0)), SettingValidationFailedException);

    // At start the stage registers under its own name with "ClientConfigManager" and applies the answer.
    auto* manager = new FakeConfigManager({Config::Setting("Compressor.DestageThreshold", uint32_t(77)),
                                           Config::Setting("Compressor.Concurrency", uint32_t(3))});
    ActorRef managerRef = TestSystem().CreateActorOf("ClientConfigManager", [manager] { return manager; });
    BlockBufferAllocator allocator(4096);
    const std::string name = UniqueName("Compressor");
    ActorRef stage = TestSystem().CreateActorOf(
        name, [&] { return new BlockCompressor(std::make_unique<Lz4Compressor>(), nullptr, nullptr, &allocator); });
    const CompressionInfo info = ExternCall(MessagePriority::Normal, stage, &BlockCompressorControl::GetInfo);
    EXPECT_THAT(manager->Registered(), ::testing::ElementsAre(name));
    EXPECT_EQ(info.destageThreshold, 77u);
    EXPECT_EQ(info.concurrency, 3u);
    TestSystem().StopActor(stage, 30);
    TestSystem().StopActor(managerRef, 30);
}

// A configuration manager that answers the registration with no settings: the stage starts with the
// defaults of its table (saying which it lacked) and serves blocks on both paths, instead of waiting for ever
// for a task slot it was never given.
TEST(CompressorSettingsTest, AnEmptyAnswerOfTheManagerStartsTheStageWithTheDefaults)
{
    LogCapture log("");
    ActorRef managerRef = TestSystem().CreateActorOf("ClientConfigManager",
                                                     [] { return new ConfigManagerDouble(Config::SettingList{}); });
    BlockBufferAllocator allocator(kBlockSize);
    auto* store = new StoreDouble(&allocator);
    ActorRef storeRef = TestSystem().CreateActorOf(UniqueName("DataCache"), [store] { return store; });
    const std::string name = UniqueName("Compressor");
    ActorRef stage = TestSystem().CreateActorOf(
        name, [&] { return new BlockCompressor(std::make_unique<Lz4Compressor>(), storeRef, storeRef, &allocator); });
    const CompressionInfo info = ExternCall(MessagePriority::Normal, stage, &BlockCompressorControl::GetInfo);
    EXPECT_TRUE(info.enabled);
    EXPECT_EQ(info.destageThreshold, 1024u);
    ASSERT_EQ(info.concurrency, StageTaskSlots::Resolve(0));
    EXPECT_EQ(log.Count("The configuration manager gave no value for Enabled, Concurrency, DestageThreshold, "
                        "Lz4Acceleration, IgnoreDecompressionErrors of " +
                            name + "; the defaults apply.",
                        LogLevel::Warning),
              1u);

    const FileId file{Version(5, 1)};
    const std::string large = HalfCompressible(4096, 3);
    const std::string small = HalfCompressible(512, 4);
    PutRequest put;
    put.fileId = file;
    put.blocks.emplace_back(0, BlockBuffer(ToMemRange(large), MemRange(), &allocator));
    put.blocks.emplace_back(1, BlockBuffer(ToMemRange(small), MemRange(), &allocator));
    put.blocks.emplace_back(2, BlockBuffer(&allocator));
    ExternCall(MessagePriority::Normal, stage, &BlockStoreBase::Put, &put);
    GetRequest get;
    get.fileId = file;
    get.blocks = BlockInterval(0, 2);
    const std::vector<Block> blocks = ExternCall(MessagePriority::Normal, stage, &BlockStoreBase::Get, &get);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].buffer.ToMemRange().ToString(), large);
    EXPECT_EQ(blocks[1].buffer.ToMemRange().ToString(), small);
    TestSystem().StopActor(stage, 30);
    TestSystem().StopActor(storeRef, 30);
    TestSystem().StopActor(managerRef, 30);
}

// Lowering the concurrency from 8 to 2 while 8 tasks hold their slots returns only after 6 of them have
// given their slots back; the stop then waits for the last two. (A slot comes back with its task's
// completion; the test plays the completions itself instead of holding worker threads.)
TEST(StageTaskSlotsTest, LoweringTheConcurrencyWaitsForRunningTasks)
{
    ActorRef runner = TestSystem().CreateActorOf(UniqueName("Runner"), [] { return new RunnerActor(); });
    std::shared_ptr<StageTaskSlots> slots;
    RunOn(runner,
          [&]
          {
              slots = std::make_shared<StageTaskSlots>(CurrentActor());
              slots->SetConcurrency(8);
              for (int i = 0; i < 8; ++i)
                  slots->AwaitSlot();
          });
    bool lowered = false;
    std::future<void> lowering = StartOn(runner,
                                         [&]
                                         {
                                             slots->SetConcurrency(2);
                                             lowered = true;
                                         });
    for (int finished = 1; finished <= 6; ++finished)
    {
        RunOn(runner, [&] { slots->ReleaseSlot(); });
        RunOn(runner, [] {}); // lets a granted waiter resume
        EXPECT_EQ(lowered, finished == 6) << finished << " finished";
    }
    lowering.get();
    EXPECT_EQ(slots->GetConcurrency(), 2u);
    bool stopped = false;
    std::future<void> stop = StartOn(runner,
                                     [&]
                                     {
                                         slots->AwaitIdle();
                                         stopped = true;
                                     });
    RunOn(runner, [&] { slots->ReleaseSlot(); });
    RunOn(runner, [] {});
    EXPECT_FALSE(stopped);
    RunOn(runner, [&] { slots->ReleaseSlot(); });
    stop.get();
    EXPECT_TRUE(stopped);
    TestSystem().StopActor(runner, 30);
}
