// The hash stage: the checksum record, its states at Open, folding of commits, and the stored layout as
// the LMDB tools show it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "ClientStack.h"
#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/MetaStore/MetaStoreAdapter.h"
#include "MetaStoreTestSupport.h"
#include "RawChecksum.h"
#include "TestSupport/LogCapture.h"

using namespace MetaStoreTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{
constexpr NodeId NODE = 3;

void Put(TupleKeyStore& store, const std::string& key, const std::string& value)
{
    auto batch = store.CreateWriteBatch();
    batch->Put(T(key), T(value));
    store.Commit(batch);
}

std::shared_ptr<MemKeyStore> NewMem()
{
    return std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>());
}

std::shared_ptr<KeyStore> CopyOf(KeyStore& source)
{
    auto copy = NewMem();
    auto batch = copy->CreateWriteBatch();
    for (auto it = source.GetIterator(KeyRange(), nullptr); it->IsValid(); it->MoveNext())
        batch->Put(it->GetKey(), it->GetValue());
    copy->CommitWrites(batch);
    return copy;
}

void PutRaw(KeyStore& store, const ConstTuple& key, const ConstTuple& value)
{
    auto batch = store.CreateWriteBatch();
    batch->Put(key.ToMemRange(), value.ToMemRange());
    store.CommitWrites(batch);
}

std::string RecordHex(KeyStore& store)
{
    const ConstTuple key = MetaStoreHash::CHECKSUM_KEY.Boxed();
    auto it = store.GetIterator(KeyRange(key, key), nullptr);
    return it->IsValid() ? Hex(ConstTuple(it->GetValue())) : "<none>";
}

Md5Digest Digest(const RawDigest& raw)
{
    Md5Digest digest;
    std::memcpy(digest.data(), raw.data(), 16);
    return digest;
}

// A store written by a client stack and left as a crash would leave it (dirty record).
std::shared_ptr<KeyStore> CrashedStore()
{
    auto keyStore = NewMem();
    ClientStack stack(keyStore, NODE);
    stack.store->Open();
    Put(*stack.store, "a", "1");
    Put(*stack.store, "b", "2");
    auto crashed = CopyOf(*keyStore);
    stack.store->Close();
    return crashed;
}

TEST(HashTest, RecordLayoutAndCheckOfTheWholeStoreAgainstARawMd5Scan)
{
    auto keyStore = NewMem();
    ClientStack stack(keyStore, NODE);
    stack.store->Open();
    Put(*stack.store, "a", "1");
    EXPECT_EQ(Hex(MetaStoreHash::CHECKSUM_KEY.Boxed()), "02 65 01 08 00 63 68 65 63 6B 73 75 6D 00");
    const std::string dirty = RecordHex(*keyStore);
    EXPECT_EQ(dirty.substr(0, 15), "0F 15 08 10 00 ");
    EXPECT_EQ(dirty.substr(dirty.size() - 5), "02 01");
    EXPECT_EQ(stack.Hash().GetCurrentChecksum(), Digest(RawChecksum(*keyStore)));
    stack.store->Close();
    // The clean record of Close holds the checksum of everything stored, the final time record included.
    const std::string clean = RecordHex(*keyStore);
    EXPECT_EQ(clean.substr(clean.size() - 5), "02 00");
    EXPECT_EQ(stack.Hash().GetCurrentChecksum(), Digest(RawChecksum(*keyStore)));
}

// Put, overwrite and delete of one key bring the checksum back (a stack of hash and adapter alone, where
// deletes delete).
TEST(HashTest, FoldingIsUndoneByOverwriteAndDelete)
{
    auto keyStore = NewMem();
    Logger logger("MetaStore");
    MetaStoreParams params;
    params.keyStore = keyStore;
    MetaStore store(params);
    store.RegisterStage(std::make_shared<MetaStoreAdapter>(&logger, keyStore, false));
    MetaStoreHashParams hashParams;
    hashParams.startEmpty = true;
    store.RegisterStage(std::make_shared<MetaStoreHash>(&logger, hashParams));
    store.Init();
    store.Open();
    auto& hash = *store.FindRole<MetaStoreHash>();
    Put(store, "x", "0");
    const Md5Digest before = hash.GetCurrentChecksum();
    Put(store, "x", "0"); // the stored bytes again
    EXPECT_EQ(hash.GetCurrentChecksum(), before);
    Put(store, "k", "v");
    Put(store, "k", "w");
    auto batch = store.CreateWriteBatch();
    batch->Delete(T("k"));
    store.Commit(batch);
    EXPECT_EQ(hash.GetCurrentChecksum(), before);
    EXPECT_EQ(hash.GetCurrentChecksum(), Digest(RawChecksum(*keyStore)));

    // Two sets in one commit: each carries the checksum after its own updates.
    MetaStoreUpdates first(MetaStoreUpdates::Local);
    first.AddPut(BoxedKey::FromUnboxed(1, T("p")), BoxedValue::FromUnboxed(T("1"), nullptr));
    MetaStoreUpdates second(MetaStoreUpdates::Local);
    second.AddPut(BoxedKey::FromUnboxed(1, T("q")), BoxedValue::FromUnboxed(T("2"), nullptr));
    const MetaStoreUpdatesList list{&first, &second};
    hash.PrepareUpdates(list);
    hash.CommitUpdates(list);
    EXPECT_NE(first.Find(MetaStoreHash::CHECKSUM_KEY)->value, second.Find(MetaStoreHash::CHECKSUM_KEY)->value);
    EXPECT_EQ(hash.GetCurrentChecksum(), Digest(RawChecksum(*keyStore)));
    store.Close();
}

struct OpenCase
{
    const char* name;
    std::function<std::shared_ptr<KeyStore>()> prepare;
    ExecutableVersion::SemVer version;
    std::vector<KeyStoreCorruptionError> reports;
    const char* logged;
    bool scanned;
};

std::shared_ptr<KeyStore> WithRecord(const Tuple& record)
{
    auto keyStore = CrashedStore();
    PutRaw(*keyStore, MetaStoreHash::CHECKSUM_KEY.Boxed(), BoxedValue::FromUnboxed(record, nullptr).Boxed());
    return keyStore;
}

class HashOpenTest : public ::testing::TestWithParam<OpenCase>
{
};

TEST_P(HashOpenTest, RecordStateDecidesWhatOpenDoes)
{
    const OpenCase& c = GetParam();
    auto keyStore = c.prepare();
    LogCapture log("MetaStore.Hash");
    ClientStack stack(keyStore, NODE, false, c.version);
    stack.store->Open();
    std::vector<KeyStoreCorruptionError> seen;
    for (const CorruptionReport& report : *stack.reports)
        seen.push_back(report.error);
    EXPECT_EQ(seen, c.reports) << log.All();
    EXPECT_TRUE(log.Contains(c.logged)) << log.All();
    EXPECT_EQ(stack.store->PerformIntegrityCheck().checkedKeys > 0, c.scanned);
    // Whatever was found, the record now describes the data.
    EXPECT_EQ(stack.Hash().GetCurrentChecksum(), Digest(RawChecksum(*keyStore)));
    EXPECT_EQ(RecordHex(*keyStore).substr(RecordHex(*keyStore).size() - 5), "02 01");
    stack.store->Close();
}

INSTANTIATE_TEST_SUITE_P(
    States, HashOpenTest,
    ::testing::Values(
        OpenCase{"Clean",
                 []
                 {
                     auto keyStore = NewMem();
                     ClientStack stack(keyStore, NODE);
                     stack.store->Open();
                     Put(*stack.store, "a", "1");
                     stack.store->Close();
                     return keyStore;
                 },
                 {1, 25, 0},
                 {},
                 "Valid database checksum (graceful exit): ",
                 false},
        OpenCase{"DirtyEqual", CrashedStore, {1, 25, 0}, {}, "Valid database checksum after ungraceful exit: ", true},
        OpenCase{"DirtyMismatch",
                 []
                 {
                     auto keyStore = CrashedStore();
                     PutRaw(*keyStore, BoxedKey::FromUnboxed(1, T("a")).Boxed(),
                            BoxedValue::FromUnboxed(T("tampered"), nullptr).Boxed());
                     return keyStore;
                 },
                 {1, 25, 0},
                 {KeyStoreCorruptionError::InvalidChecksum},
                 "Mismatched database checksum after ungraceful exit! Persisted checksum: ",
                 true},
        OpenCase{"ShortSum",
                 [] { return WithRecord(Tuple::Make(MemRange(std::string(15, 'x').data(), 15), uint8_t(1))); },
                 {1, 25, 0},
                 {KeyStoreCorruptionError::CorruptedChecksumKey},
                 "Inconsistent local file index: Invalid checksum size!",
                 true},
        OpenCase{"FlagTwo",
                 [] { return WithRecord(Tuple::Make(MemRange(std::string(16, 'x').data(), 16), uint8_t(2))); },
                 {1, 25, 0},
                 {KeyStoreCorruptionError::CorruptedChecksumKey},
                 "Inconsistent local file index: Invalid dirty flag!",
                 true},
        OpenCase{"MissingOldNode",
                 []
                 {
                     auto keyStore = CrashedStore();
                     auto batch = keyStore->CreateWriteBatch();
                     batch->Delete(MetaStoreHash::CHECKSUM_KEY.Boxed().ToMemRange());
                     keyStore->CommitWrites(batch);
                     return std::shared_ptr<KeyStore>(keyStore);
                 },
                 {1, 24, 9},
                 {},
                 "No checksum found in the database!",
                 true},
        OpenCase{"MissingNewNode",
                 []
                 {
                     auto keyStore = CrashedStore();
                     auto batch = keyStore->CreateWriteBatch();
                     batch->Delete(MetaStoreHash::CHECKSUM_KEY.Boxed().ToMemRange());
                     keyStore->CommitWrites(batch);
                     return std::shared_ptr<KeyStore>(keyStore);
                 },
                 {1, 25, 0},
                 {KeyStoreCorruptionError::MissingChecksum},
                 "No checksum found in the database!",
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

// Start empty holds for the first Open only: the same store closed and opened again validates.
TEST(HashTest, StartEmptySkipsValidationOnceOnly)
{
    auto keyStore = NewMem();
    LogCapture log("MetaStore.Hash");
    ClientStack stack(keyStore, NODE, true);
    stack.store->Open();
    EXPECT_TRUE(log.Contains("Starting with empty metadata."));
    EXPECT_THAT(*stack.reports, IsEmpty());
    EXPECT_EQ(stack.store->PerformIntegrityCheck().checkedKeys, 0u);
    Put(*stack.store, "c", "3");
    stack.store->Close();
    stack.store->Open();
    EXPECT_EQ(log.Count("Starting with empty metadata."), 1u);
    EXPECT_TRUE(log.Contains("Valid database checksum (graceful exit): "));
    EXPECT_EQ(stack.Hash().GetCurrentChecksum(), Digest(RawChecksum(*keyStore)));
    stack.store->Close();
}

// A recalculation that fails leaves no trusted checksum: both reports are made, the record is removed
// and none is written (also not at Close) until a later Open recomputes one.
TEST(HashTest, FailedRecalculationStoresNoChecksum)
{
    auto keyStore = CrashedStore();
    PutRaw(*keyStore, Tuple::Make(uint8_t(1), std::string("broken")), ConstTuple("\x07\xFF\xFF", 3));
    {
        ClientStack stack(keyStore, NODE, false);
        stack.store->Open();
        ASSERT_EQ(stack.reports->size(), 2u);
        EXPECT_EQ((*stack.reports)[0].error, KeyStoreCorruptionError::LowLevelError);
        EXPECT_EQ((*stack.reports)[0].text, "Detected inconsistent local file index.");
        EXPECT_EQ((*stack.reports)[1].error, KeyStoreCorruptionError::InvalidChecksum);
        EXPECT_FALSE(stack.Hash().IsChecksumTrusted());
        EXPECT_EQ(RecordHex(*keyStore), "<none>");
        Put(*stack.store, "c", "3");
        stack.store->Close();
        EXPECT_EQ(RecordHex(*keyStore), "<none>");
    }
    // The broken entry is repaired; the next Open finds no record and recomputes a trusted one.
    auto batch = keyStore->CreateWriteBatch();
    batch->Delete(Tuple::Make(uint8_t(1), std::string("broken")).ToMemRange());
    keyStore->CommitWrites(batch);
    ClientStack stack(keyStore, NODE, false, {1, 24, 0});
    stack.store->Open();
    EXPECT_THAT(*stack.reports, IsEmpty());
    EXPECT_TRUE(stack.Hash().IsChecksumTrusted());
    EXPECT_EQ(stack.Hash().GetCurrentChecksum(), Digest(RawChecksum(*keyStore)));
    stack.store->Close();
}

// The stored layout of a written LMDB store as mdb_dump prints it: the App record and the clean
// checksum record.
TEST(HashTest, MdbDumpShowsTheStoredLayout)
{
    TempDir dir;
    {
        auto keyStore = OpenLmdb(dir.Path());
        ClientStack stack(keyStore, NODE);
        stack.store->Open();
        Put(*stack.store, "a", "1");
        stack.store->Close();
    }
    const std::string command = "mdb_dump '" + (dir.Path() / "db").string() + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    ASSERT_TRUE(pipe);
    std::string out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        out.append(buffer, n);
    // Key ("a") in App; value: the application value ("1") nested adaptively (its text rewritten in the
    // adaptive form), no sync time, mod time 3:1 (counter then node, little-endian), state live.
    EXPECT_NE(out.find(" 02010101006100\n 0f040d0131000c050100000000000000030000000200\n"), std::string::npos) << out;
    // The time record of node 3, and the clean checksum record.
    EXPECT_NE(out.find(" 02150303000000\n 0f0d05"), std::string::npos) << out;
    const size_t record = out.find(" 0265010800636865636b73756d00\n 0f15081000");
    ASSERT_NE(record, std::string::npos) << out;
    const size_t end = out.find('\n', record + 31);
    EXPECT_EQ(end - (record + 30), 1u + 10 + 32 + 4) << out;
    EXPECT_EQ(out.substr(end - 4, 4), "0200") << out;
}
} // namespace
