// The AES-256-GCM block stage over a store double, cross-checked with Python's cryptography package, and
// the bit-flip locator against a brute-force search.

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BlockStore/Common/MetadataOperations.h"
#include "BlockStore/CryptoStore/CryptoStore.h"
#include "BlockStore/CryptoStore/CryptoStoreSettings.h"
#include "BlockStore/CryptoStore/GcmBitFlipLocator.h"
#include "ChainDoubles.h"
#include "Common/Buffers/MutableBuffer.h"
#include "Crypto/IVGenerator.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ThrownMessage.h"
#include "VelorTestPaths.h"

using namespace BlockStore;
using namespace ChainTest;

namespace
{
constexpr uint64_t kBlockSize = 1 << 20;
const SecureString kKey = ToSecureString(std::string(32, '\x42'));

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes)
    {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string RandomBytes(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (auto& c : out)
        c = static_cast<char>(random());
    return out;
}

// Plaintexts from Python's AESGCM for (key, iv, tag, ciphertext) rows; "FAIL" for a tag that does not verify.
std::vector<std::string> PythonDecrypt(const std::vector<std::vector<std::string>>& rows)
{
    char input[] = "/tmp/velor_aesgcm_XXXXXX";
    const int fd = mkstemp(input);
    if (fd < 0)
        return {};
    close(fd);
    {
        std::ofstream out(input);
        for (const auto& row : rows)
            out << Hex(row[0]) << ' ' << Hex(row[1]) << ' ' << Hex(row[2]) << ' ' << Hex(row[3]) << '\n';
    }
    const std::string command =
        std::string("/usr/bin/python3 ") + VELOR_TEST_DATA_DIR + "/aesgcm_decrypt.py < " + input + " 2>/dev/null";
    std::vector<std::string> lines;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        std::string output;
        char buffer[4096];
        while (fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        pclose(pipe);
        std::istringstream stream(output);
        for (std::string line; std::getline(stream, line);)
            lines.push_back(line);
    }
    std::remove(input);
    return lines;
}

class CryptoStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_store = new StoreDouble(&m_allocator);
        StoreDouble* store = m_store;
        m_storeRef = TestSystem().CreateActorOf(UniqueName("DataCache"), [store] { return store; });
        m_ivGenerator = std::make_shared<IVGenerator>();
        auto ivGenerator = m_ivGenerator;
        auto storeRef = m_storeRef;
        auto* allocator = &m_allocator;
        m_crypto = TestSystem().CreateActorOf(UniqueName("CryptoStore"), [=]
                                              { return new CryptoStore(ivGenerator, storeRef, storeRef, allocator); });
        // Served once started: the settings of its start are in force before the test begins.
        ExternCall(MessagePriority::Normal, m_crypto, &CryptoStoreControl::GetPerformance);
    }
    void TearDown() override
    {
        TestSystem().StopActor(m_crypto, 30);
        TestSystem().StopActor(m_storeRef, 30);
    }

    void Configure(const Config::SettingList& settings)
    {
        ExternCall(MessagePriority::Normal, m_crypto, &Config::Configurable::SetConfig, settings);
    }
    static Config::Setting Setting(const std::string& name, uint32_t value)
    {
        return Config::Setting(std::string("CryptoStore.") + name, value);
    }

    void Put(const FileId& file, std::vector<std::pair<uint32_t, std::string>> blocks, const SecureString& key = kKey)
    {
        PutRequest request;
        request.fileId = file;
        request.cryptoKey = key;
        for (auto& [id, data] : blocks)
            request.blocks.emplace_back(id, BlockBuffer(ToMemRange(data), MemRange(), &m_allocator));
        ExternCall(MessagePriority::Normal, m_crypto, &BlockStoreBase::Put, &request);
    }
    std::vector<Block> Get(const FileId& file, BlockInterval blocks, const SecureString& key = kKey)
    {
        GetRequest request;
        request.fileId = file;
        request.blocks = blocks;
        request.cryptoKey = key;
        return ExternCall(MessagePriority::Normal, m_crypto, &BlockStoreBase::Get, &request);
    }
    CryptoPerformance Performance()
    {
        return ExternCall(MessagePriority::Normal, m_crypto, &CryptoStoreControl::GetPerformance);
    }
    AuxData StoredAux(const FileId& file, uint32_t id)
    {
        return AuxDataHelper::DeserializeHeader(ToMemRange(m_store->GetStored(file, id).aux));
    }
    // Rewrites the stored block's data or aux entries.
    void Damage(const FileId& file, uint32_t id, const std::function<void(std::string*, AuxData*)>& change)
    {
        StoredBlock stored = m_store->GetStored(file, id);
        AuxData aux = AuxDataHelper::DeserializeHeader(ToMemRange(stored.aux));
        change(&stored.data, &aux);
        std::string area(1024, '\0');
        const auto header = AuxDataWriter::SerializeHeader(aux, 1024 + stored.data.size());
        std::memcpy(area.data(), header->Data(), header->Size());
        stored.aux = area;
        m_store->SetStored(file, id, stored);
    }

    BlockBufferAllocator m_allocator{kBlockSize};
    StoreDouble* m_store = nullptr;
    ActorRef m_storeRef;
    std::shared_ptr<IVGenerator> m_ivGenerator;
    ActorRef m_crypto;
    const FileId m_file{Version(3, 9)};
};
} // namespace

// Blocks of every size class go down encrypted: each with data gets a 12-byte "iv" and a 16-byte "tag",
// Python's AESGCM decrypts what was stored, and the stage reads back what was written. The IVs of one
// stage count up by one from its generator's start and share their last 4 bytes.
TEST_F(CryptoStoreTest, BlocksRoundTripAndPythonDecryptsWhatWasStored)
{
    Configure({Setting("DestageThreshold", 1000), Setting("Concurrency", 4)});
    const std::vector<size_t> sizes = {1, 999, 1000, 1001, 4096, 256 << 10, 1 << 20};
    std::vector<std::pair<uint32_t, std::string>> blocks;
    for (size_t i = 0; i < sizes.size(); ++i)
        blocks.emplace_back(static_cast<uint32_t>(i), RandomBytes(sizes[i], static_cast<uint32_t>(i)));
    const auto written = blocks;
    Put(m_file, blocks);

    std::vector<std::vector<std::string>> rows;
    std::vector<uint64_t> counters;
    std::set<std::string> randomParts;
    for (const auto& [id, data] : written)
    {
        const AuxData aux = StoredAux(m_file, id);
        ASSERT_EQ(aux.at("iv").size(), 12u);
        ASSERT_EQ(aux.at("tag").size(), 16u);
        uint64_t counter = 0;
        std::memcpy(&counter, aux.at("iv").data(), 8);
        counters.push_back(counter);
        randomParts.insert(aux.at("iv").substr(8));
        rows.push_back({ToPlainString(kKey), aux.at("iv"), aux.at("tag"), m_store->GetStored(m_file, id).data});
        // A one-byte block's ciphertext equals its plaintext once in 256 runs: only longer ones can show
        // that the bytes went down changed.
        if (data.size() >= 16)
            EXPECT_NE(m_store->GetStored(m_file, id).data, data);
    }
    EXPECT_EQ(randomParts.size(), 1u);
    std::sort(counters.begin(), counters.end());
    for (size_t i = 1; i < counters.size(); ++i)
        EXPECT_EQ(counters[i], counters[i - 1] + 1);

    const std::vector<std::string> plain = PythonDecrypt(rows);
    ASSERT_EQ(plain.size(), written.size()) << "python3 with the cryptography package must be available";
    for (size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ(plain[i], Hex(written[i].second)) << "block " << i;

    const std::vector<Block> back = Get(m_file, BlockInterval(0, static_cast<uint32_t>(written.size())));
    ASSERT_EQ(back.size(), written.size());
    for (size_t i = 0; i < back.size(); ++i)
    {
        EXPECT_EQ(back[i].buffer.ToMemRange().ToString(), written[i].second) << "block " << i;
        EXPECT_EQ(back[i].GetAuxData().count("iv"), 1u);
    }
    const CryptoPerformance performance = Performance();
    uint64_t total = 0;
    for (size_t size : sizes)
        total += size;
    EXPECT_EQ(performance.totalBytesEncrypted, total);
    EXPECT_EQ(performance.totalBytesDecrypted, total);
    EXPECT_EQ(performance.concurrentEncrypts, 0);
    EXPECT_EQ(performance.concurrentDecrypts, 0);
}

TEST_F(CryptoStoreTest, EmptyKeyPassesMetadataBlocksKeepTheirAuxAndOddKeysAreRefused)
{
    Put(m_file, {{0, "plain text"}}, SecureString());
    EXPECT_EQ(m_store->GetStored(m_file, 0).data, "plain text");
    EXPECT_TRUE(StoredAux(m_file, 0).empty());

    PutRequest meta;
    meta.fileId = m_file;
    meta.cryptoKey = kKey;
    meta.blocks.push_back(
        CreateMetadataOperationBlock(FileMetadataOperation::BuildUpdated(1, 2, 3, 4, {}), &m_allocator));
    ExternCall(MessagePriority::Normal, m_crypto, &BlockStoreBase::Put, &meta);
    const AuxData metaAux = StoredAux(m_file, METADATA_BLOCK_ID);
    EXPECT_EQ(metaAux.count("metadata"), 1u);
    EXPECT_EQ(metaAux.count("iv"), 0u);

    EXPECT_EQ(ThrownMessage([&] { Put(m_file, {{1, "x"}}, ToSecureString("short key")); }), "Invalid crypto key size");
    EXPECT_FALSE(m_store->HasStored(m_file, 1));
}

// Damaged blocks: the read fails (counted, one invalidation of exactly that block) unless the one flipped
// bit is repaired or errors are ignored; a tag or IV of the wrong size, an empty tag included, is never
// taken as "do not authenticate".
TEST_F(CryptoStoreTest, DamagedBlocksFailRepairOrAreIgnoredAsConfigured)
{
    const std::string data = RandomBytes(3000, 7);
    struct Case
    {
        const char* name;
        std::function<void(std::string*, AuxData*)> damage;
        bool correction;
        bool ignore;
        const char* expect; // "ok": the written data; "zeros": all zero; "fail": CryptoException
    };
    auto flip = [](size_t bit) { return [bit](std::string* d, AuxData*) { (*d)[bit / 8] ^= char(1 << (bit % 8)); }; };
    const std::vector<Case> cases = {
        {"wrong tag", [](std::string*, AuxData* a) { (*a)["tag"][0] ^= 1; }, false, false, "fail"},
        {"wrong tag, ignored", [](std::string*, AuxData* a) { (*a)["tag"][0] ^= 1; }, false, true, "ok"},
        {"one bit, corrected", flip(8 * 1234 + 5), true, false, "ok"},
        {"one bit, not corrected", flip(8 * 1234 + 5), false, false, "fail"},
        {"two bits, corrected",
         [](std::string* d, AuxData*)
         {
             (*d)[10] ^= 1;
             (*d)[20] ^= 4;
         },
         true, false, "fail"},
        {"empty tag", [](std::string*, AuxData* a) { (*a)["tag"].clear(); }, true, false, "fail"},
        {"short iv", [](std::string*, AuxData* a) { (*a)["iv"].pop_back(); }, true, false, "fail"},
        {"short iv, ignored", [](std::string*, AuxData* a) { (*a)["iv"].pop_back(); }, false, true, "zeros"},
        {"tag without iv", [](std::string*, AuxData* a) { a->erase("iv"); }, false, true, "fail"},
    };
    uint32_t id = 0;
    for (const Case& c : cases)
    {
        Configure({Setting("BitFlipCorrection", uint32_t(c.correction)),
                   Setting("IgnoreDecryprionErrors", uint32_t(c.ignore))});
        Put(m_file, {{id, data}});
        Damage(m_file, id, c.damage);
        const size_t invalidationsBefore = m_store->Invalidations().size();
        const uint64_t failuresBefore = Performance().totalDecryptFailures;
        LogCapture log("");
        LogCapture stageLog(m_crypto->GetName());
        std::vector<Block> blocks;
        const std::string error = ThrownMessage([&] { blocks = Get(m_file, BlockInterval(id, id + 1)); });
        if (std::string(c.expect) == "fail")
        {
            EXPECT_NE(error, "<nothing thrown>") << c.name;
            EXPECT_EQ(Performance().totalDecryptFailures, failuresBefore + 1) << c.name;
            ASSERT_TRUE(m_store->WaitInvalidations(invalidationsBefore + 1)) << c.name;
            const auto invalidation = m_store->Invalidations().back();
            EXPECT_EQ(invalidation.blocks, BlockInterval(id, id + 1)) << c.name;
            EXPECT_TRUE(invalidation.immediate) << c.name;
            EXPECT_EQ(stageLog.Count("Decrypt failed: ", LogLevel::Error), 1u) << c.name;
        }
        else
        {
            ASSERT_EQ(error, "<nothing thrown>") << c.name;
            ASSERT_EQ(blocks.size(), 1u) << c.name;
            const std::string expected = std::string(c.expect) == "ok" ? data : std::string(data.size(), '\0');
            EXPECT_TRUE(blocks[0].buffer.ToMemRange().ToString() == expected) << c.name;
            EXPECT_EQ(log.Count("Decryption failed! The data returned is unreliable!"), 1u) << c.name;
            EXPECT_EQ(Performance().totalDecryptFailures, failuresBefore) << c.name;
        }
        if (c.correction && std::string(c.name) == "one bit, corrected")
            EXPECT_EQ(log.Count("Success after attempt " + std::to_string(8 * 1234 + 5 + 1) + " of max " +
                                std::to_string(8 * data.size())),
                      1u);
        ++id;
    }
}

TEST_F(CryptoStoreTest, SettingsApplyAndConcurrencyZeroIsAuto)
{
    Configure({Setting("Concurrency", 0), Setting("DestageThreshold", 5)});
    const auto effective =
        ExternCall(MessagePriority::Normal, m_crypto, &Config::Configurable::GetVariableEffectiveConfig);
    ASSERT_EQ(effective.count("CryptoStore.Concurrency"), 1u);
    const auto& entry = effective.at("CryptoStore.Concurrency");
    EXPECT_EQ(entry.evaluatedDefault, std::optional<std::string>("auto"));
    EXPECT_EQ(entry.effectiveValue->ToString(), std::to_string(std::max(1u, std::thread::hardware_concurrency())));
    EXPECT_TRUE(ExternCall(MessagePriority::Normal, m_crypto, &Config::Configurable::GetConfigStatus).empty());
}

TEST(CryptoStoreSettingsTest, TableIsByteExact)
{
    const auto& table = Config::GetCryptoStoreSettings();
    EXPECT_EQ(&table, &Config::GetCryptoStoreSettings());
    struct Row
    {
        const char* name;
        const char* defaultValue;
        const char* values;
        const char* help;
        uint8_t locality;
        uint8_t visibility;
    };
    const std::vector<Row> rows = {
        {"CryptoStore.Concurrency", "0", "Integer between 0 and 1024",
         "Maximum parallel encryption/decryption tasks (0 means auto).", 3, 0},
        {"CryptoStore.DestageThreshold", "1024", "Integer between 1 and 2^32 - 1",
         "The threshold block size in bytes, at which blocks get destaged for parallel execution.", 3, 0},
        {"CryptoStore.BitFlipCorrection", "0", "Boolean flag, 0 - Disabled (default), 1 - Enabled",
         "Flag denoting whether bit flip corretion is enabled in case of a checksum error during decryption.", 1, 1},
        {"CryptoStore.IgnoreDecryprionErrors", "0", "Boolean flag, 0 - Flase (default), 1 - True",
         "Flag denoting whether decryption errors will be ignored.", 1, 1},
    };
    ASSERT_EQ(table.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& d = table[i];
        const auto& t = d.GetTemplate();
        EXPECT_EQ(d.GetFullName(), rows[i].name);
        EXPECT_EQ(d.GetDefaultValue().ToString(), rows[i].defaultValue);
        EXPECT_EQ(d.GetType(), Config::Setting::Uint32);
        EXPECT_EQ(t.GetTypeDescription(), rows[i].values);
        EXPECT_EQ(t.GetDescription(), rows[i].help);
        EXPECT_EQ(t.GetLocality(), rows[i].locality);
        EXPECT_EQ(t.GetVisibility(), rows[i].visibility);
        EXPECT_EQ(t.GetEffect(), Config::SettingTemplate::Immediate);
        EXPECT_EQ(t.GetConfigurable(), Config::SettingTemplate::Yes);
        EXPECT_EQ(t.GetEncryption(), 1);
    }
    EXPECT_THROW(table[0].CreateSetting(uint32_t(1025)), SettingValidationFailedException);
    EXPECT_THROW(table[1].CreateSetting(uint32_t(0)), SettingValidationFailedException);
    EXPECT_EQ(table[2].CreateSetting(table[2].Parse("true", "test")).ToString(), "1");
}

namespace
{
// The bit whose flip makes the ciphertext verify, by trying every bit.
std::optional<size_t> BruteForce(const AESCipher& cipher, std::string ciphertext, const std::string& iv,
                                 const std::string& tag)
{
    MutableBuffer output(ciphertext.size());
    for (size_t bit = 0; bit < 8 * ciphertext.size(); ++bit)
    {
        ciphertext[bit / 8] ^= char(1 << (bit % 8));
        try
        {
            cipher.Decrypt(Buffer(ciphertext.data(), ciphertext.size()), &output, kKey, iv, tag);
            return bit;
        }
        catch (const CryptoException&)
        {
        }
        ciphertext[bit / 8] ^= char(1 << (bit % 8));
    }
    return std::nullopt;
}

struct Sealed
{
    std::string plain;
    std::string ciphertext;
    std::string iv;
    std::string tag;
};

Sealed Seal(size_t size, uint32_t seed)
{
    AESCipher cipher;
    Sealed s;
    s.plain = RandomBytes(size, seed);
    s.iv = RandomBytes(12, seed + 1);
    MutableBuffer out(size);
    const AESCipher::Tag tag = cipher.Encrypt(Buffer(s.plain.data(), size), &out, kKey, s.iv);
    s.tag.assign(tag.begin(), tag.end());
    s.ciphertext = out.ToString();
    return s;
}
} // namespace

TEST(GcmBitFlipLocatorTest, MatchesBruteForceOnEveryBitOfA64ByteBlock)
{
    AESCipher cipher;
    const Sealed s = Seal(64, 11);
    for (size_t bit = 0; bit < 512; ++bit)
    {
        std::string damaged = s.ciphertext;
        damaged[bit / 8] ^= char(1 << (bit % 8));
        const auto located = GcmBitFlipLocator::Locate(kKey, s.iv, s.tag, ToMemRange(damaged));
        ASSERT_EQ(located, BruteForce(cipher, damaged, s.iv, s.tag)) << "bit " << bit;
        ASSERT_EQ(located, std::optional<size_t>(bit));
    }
    EXPECT_EQ(GcmBitFlipLocator::Locate(kKey, s.iv, s.tag, ToMemRange(s.ciphertext)), std::nullopt);
}

TEST(GcmBitFlipLocatorTest, RepairsFirstMiddleAndLastBitOfAMebibyteAndRefusesTheRest)
{
    AESCipher cipher;
    const Sealed s = Seal(1 << 20, 5);
    for (size_t bit : {size_t(0), size_t(4 << 20) + 3, size_t(8 << 20) - 1})
    {
        std::string damaged = s.ciphertext;
        damaged[bit / 8] ^= char(1 << (bit % 8));
        BasicMutableBuffer ciphertext(damaged.data(), damaged.size());
        MutableBuffer output(damaged.size());
        LogCapture log("");
        ASSERT_TRUE(CryptoStore::ResolveBitFlip(cipher, &ciphertext, &output, kKey, s.iv, s.tag)) << bit;
        EXPECT_EQ(damaged, s.ciphertext);
        EXPECT_EQ(output.ToString(), s.plain);
        EXPECT_EQ(log.Count("Success after attempt " + std::to_string(bit + 1) + " of max " + std::to_string(8 << 20)),
                  1u);
        EXPECT_EQ(log.Count("Trying to resolve bitflip - success: 1"), 1u);
    }

    struct Case
    {
        const char* name;
        std::string ciphertext;
        std::string iv;
        std::string tag;
    };
    std::string twoFlips = s.ciphertext;
    twoFlips[1] ^= 1;
    twoFlips[900000] ^= 2;
    std::string badTag = s.tag;
    badTag[3] ^= 8;
    std::string badIv = s.iv;
    badIv[0] ^= 1;
    for (const Case& c : std::vector<Case>{{"two flips", twoFlips, s.iv, s.tag},
                                           {"damaged tag", s.ciphertext, s.iv, badTag},
                                           {"damaged iv", s.ciphertext, badIv, s.tag},
                                           {"empty tag", s.ciphertext, s.iv, ""},
                                           {"short iv", s.ciphertext, s.iv.substr(0, 11), s.tag}})
    {
        std::string bytes = c.ciphertext;
        BasicMutableBuffer ciphertext(bytes.data(), bytes.size());
        MutableBuffer output(bytes.size());
        EXPECT_FALSE(CryptoStore::ResolveBitFlip(cipher, &ciphertext, &output, kKey, c.iv, c.tag)) << c.name;
        EXPECT_EQ(bytes, c.ciphertext) << c.name;
    }
    EXPECT_EQ(GcmBitFlipLocator::Locate(kKey, s.iv, s.tag, MemRange()), std::nullopt);
}

TEST(GcmBitFlipLocatorTest, CarrylessMultiplyMatchesTheReference)
{
    std::mt19937_64 random(3);
    for (int i = 0; i < 2000; ++i)
    {
        const GcmDetail::Poly a{random(), random()};
        const GcmDetail::Poly b{random(), random()};
        ASSERT_EQ(GcmDetail::Multiply(a, b), GcmDetail::MultiplySoftware(a, b));
    }
    unsigned char block[16];
    const GcmDetail::Poly p{random(), random()};
    GcmDetail::ToBlock(p, block);
    EXPECT_EQ(GcmDetail::FromBlock(block), p);
}
