// Metadata store hot paths over LMDB beside the bare key store doing the same writes and reads.
//
//   BM_MetaStoreCommit         10-put batches through the client stack (partial values, version, procedure,
//                              view, index, hash, adapter); _Raw: one CommitWrites of the same stored bytes
//                              (the 10 boxed records and the checksum record)
//   BM_MetaStoreScan           a read of the App partition through the store, half of it tombstones; _Raw: a
//                              key store iterator that skips key state 1 by hand and unboxes the rest
//   BM_MetaStoreChecksumScan   the hash stage's full recalculation over 1M entries; _Raw: MD5 XOR over a
//                              key store iterator of the same range
//   BM_MetaStoreRemoteApply    a 1000-key RemoteData set replacing a stored range with other values; _Raw:
//                              one batch of the same writes
//
// A smoke run (see BenchSupport.h) uses small data sets.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>
#include <openssl/evp.h>
#include <unistd.h>

#include "BenchSupport.h"
#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/LMDBStore/LMDBStore.h"
#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/MetaStore/MetaStore.h"
#include "MetaStore/MetaStore/MetaStoreBuilder.h"
#include "MetaStore/MetaStore/VersionSpace.h"
#include "MetaStore/MetaStoreHash/MetaStoreHash.h"
#include "NoSyncMetaStoreBuilder.h"

namespace
{
namespace fs = boost::filesystem;
constexpr NodeId NODE = 5;

fs::path BenchDir(const std::string& name)
{
    static const fs::path root = []
    {
        fs::path made = fs::temp_directory_path() / ("velor-metastore-bench-" + std::to_string(::getpid()));
        Bench::AtEnd(
            [made]
            {
                boost::system::error_code ignored;
                fs::remove_all(made, ignored);
            });
        return made;
    }();
    const fs::path dir = root / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::shared_ptr<LMDBStore> OpenLmdb(const std::string& name)
{
    auto store = std::make_shared<LMDBStore>(std::make_shared<TupleComparator>(), LMDBStore::DEFAULT_ENV_FLAGS);
    store->Open(BenchDir(name), PersistentKeyStore::ResourcePolicy::Recreate);
    return store;
}

// The client stack as far as it is built: the cache, snapshot and synchronizer stages are left out.
class BenchBuilder : public NoSyncMetaStoreBuilder
{
public:
    using NoSyncMetaStoreBuilder::NoSyncMetaStoreBuilder;
    std::shared_ptr<MetaStoreStage> BuildCache(SyncStore*, std::shared_ptr<Settings>, std::vector<BoxedRange>) override
    {
        return nullptr;
    }
};

std::unique_ptr<MetaStore> ClientStore(std::shared_ptr<KeyStore> keyStore, bool startEmpty)
{
    MetaStoreHashParams hash;
    hash.startEmpty = startEmpty;
    ClientMetaStoreParams params(std::move(keyStore), NODE, nullptr, hash, ClientSynchronizerParams(), false);
    BenchBuilder builder(params);
    auto store = std::make_unique<MetaStore>(params.metaStoreParams);
    BuildClientMetaStoreStack(store.get(), params, &builder);
    store->Init();
    store->Open();
    return store;
}

Tuple AppKey(size_t n)
{
    char text[24];
    std::snprintf(text, sizeof text, "k%015zu", n);
    return Tuple::Make(std::string(text, 16));
}

const Tuple VALUE = Tuple::Make<Tuple::Adaptive>(std::string(100, 'v'));

// The stored form of a record as the stack writes it: the value nested, a mod time and state live.
BoxedKeyValue StoredRecord(size_t n, uint64_t stamp, uint8_t state = 0)
{
    BoxedKeyValue pair = BoxedKeyValue::FromUnboxed(KeyPartition::App, AppKey(n), VALUE, nullptr);
    pair.value.SetModTime(Version(NODE, stamp));
    pair.value.SetKeyState(state);
    return pair;
}

void Load(KeyStore& store, size_t count, size_t tombEvery = 0)
{
    for (size_t i = 0; i < count;)
    {
        auto batch = store.CreateWriteBatch();
        for (size_t j = 0; j < 10000 && i < count; ++j, ++i)
        {
            const BoxedKeyValue pair = StoredRecord(i, i + 1, tombEvery && i % tombEvery == 0 ? 1 : 0);
            batch->Put(pair.key.Boxed().ToMemRange(), pair.value.Boxed().ToMemRange());
        }
        store.CommitWrites(batch);
    }
}

// A store loaded once with `count` stored records (every `tombEvery`th a tombstone) and read through once,
// so that no side of a benchmark pays for the first touch of the map.
std::shared_ptr<LMDBStore> LoadedStore(const std::string& name, size_t count, size_t tombEvery)
{
    auto store = OpenLmdb(name);
    Load(*store, count, tombEvery);
    size_t entries = 0;
    for (auto it = store->GetIterator(KeyRange(), nullptr); it->IsValid(); it->MoveNext())
        ++entries;
    benchmark::DoNotOptimize(entries);
    Bench::AtEnd([store] { store->Close(); });
    return store;
}

constexpr size_t BATCH = 10;
size_t CommitKeys()
{
    return Bench::Scaled(100000, 2000);
}

// ---- commits

void BM_MetaStoreCommit(benchmark::State& state)
{
    auto store = ClientStore(OpenLmdb("commit"), true);
    size_t at = 0;
    for (auto _ : state)
    {
        auto batch = store->CreateWriteBatch();
        for (size_t j = 0; j < BATCH; ++j, at = (at + 1) % CommitKeys())
            batch->Put(AppKey(at), VALUE);
        store->Commit(batch);
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
    store->Close();
}
BENCHMARK(BM_MetaStoreCommit)->Unit(benchmark::kMicrosecond);

void BM_MetaStoreCommit_Raw(benchmark::State& state)
{
    auto store = OpenLmdb("commit-raw");
    const BoxedValue record = MetaStoreHash::MakeRecordValue(Md5Digest{}, MetaStoreHash::DirtyChecksum::Dirty);
    size_t at = 0;
    uint64_t stamp = 0;
    for (auto _ : state)
    {
        auto batch = store->CreateWriteBatch();
        ++stamp;
        for (size_t j = 0; j < BATCH; ++j, at = (at + 1) % CommitKeys())
        {
            const BoxedKeyValue pair = StoredRecord(at, stamp);
            batch->Put(pair.key.Boxed().ToMemRange(), pair.value.Boxed().ToMemRange());
        }
        batch->Put(MetaStoreHash::CHECKSUM_KEY.Boxed().ToMemRange(), record.Boxed().ToMemRange());
        store->CommitWrites(batch);
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_MetaStoreCommit_Raw)->Unit(benchmark::kMicrosecond);

// ---- scans

size_t ScanKeys()
{
    return Bench::Scaled(100000, 2000);
}

std::shared_ptr<LMDBStore> ScanData()
{
    static std::shared_ptr<LMDBStore> store = LoadedStore("scan", ScanKeys(), 2);
    return store;
}

void BM_MetaStoreScan(benchmark::State& state)
{
    auto store = ClientStore(ScanData(), false);
    const KeyRangeQuery query(TupleRange::EntireRange, KeyRangeQuery::LIVE_SNAPSHOT, QueryLimit());
    size_t bytes = 0;
    for (auto _ : state)
    {
        auto it = store->GetIterator(query);
        for (it->MoveFirst(); it->IsValid(); it->MoveNext())
            bytes += it->GetKey().Size() + it->GetValue().Size();
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations() * ScanKeys());
    store->Close();
}
BENCHMARK(BM_MetaStoreScan)->Unit(benchmark::kMillisecond);

void BM_MetaStoreScan_Raw(benchmark::State& state)
{
    auto keyStore = ScanData();
    const BoxedRange app = BoxedRange::MakeEntireRange(KeyPartition::App);
    const KeyRange range(app.Begin().Boxed(), app.End().Boxed());
    size_t bytes = 0;
    for (auto _ : state)
    {
        for (auto it = keyStore->GetIterator(range, nullptr); it->IsValid(); it->MoveNext())
        {
            const ConstBoxedValue value = ConstBoxedValue::FromBoxed(ConstTuple(it->GetValue()));
            if (value.GetKeyState() == ConstBoxedValue::DELETED)
                continue;
            bytes += ConstBoxedKey::FromBoxed(ConstTuple(it->GetKey())).Unboxed().Size() + value.Unboxed().Size();
        }
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations() * ScanKeys());
}
BENCHMARK(BM_MetaStoreScan_Raw)->Unit(benchmark::kMillisecond);

// ---- checksum scan

size_t ChecksumKeys()
{
    return Bench::Scaled(1000000, 5000);
}

std::shared_ptr<LMDBStore> ChecksumData()
{
    static std::shared_ptr<LMDBStore> store = LoadedStore("checksum", ChecksumKeys(), 0);
    return store;
}

void BM_MetaStoreChecksumScan(benchmark::State& state)
{
    auto store = ClientStore(ChecksumData(), true);
    MetaStoreHash& hash = *store->FindRole<MetaStoreHash>();
    Md5Digest sum{};
    for (auto _ : state)
        sum = hash.CalculateActualChecksum();
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * ChecksumKeys());
    store->Close();
}
BENCHMARK(BM_MetaStoreChecksumScan)->Unit(benchmark::kMillisecond);

void BM_MetaStoreChecksumScan_Raw(benchmark::State& state)
{
    auto keyStore = ChecksumData();
    const BoxedRange data = BoxedRange::MakeEntireDataRange<KeyPartitionHash>();
    const KeyRange range(data.Begin().Boxed(), data.End().Boxed());
    // The algorithm fetched once, one-shot digests: the cheapest way OpenSSL offers.
    EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    unsigned char sum[16] = {};
    for (auto _ : state)
    {
        std::memset(sum, 0, sizeof sum);
        for (auto it = keyStore->GetIterator(range, nullptr); it->IsValid(); it->MoveNext())
        {
            for (const MemRange& bytes : {it->GetKey(), it->GetValue()})
            {
                unsigned char digest[EVP_MAX_MD_SIZE];
                unsigned int length = 0;
                EVP_Digest(bytes.Data(), bytes.Size(), digest, &length, md5, nullptr);
                for (unsigned i = 0; i < 16; ++i)
                    sum[i] ^= digest[i];
            }
        }
    }
    EVP_MD_free(md5);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * ChecksumKeys());
}
BENCHMARK(BM_MetaStoreChecksumScan_Raw)->Unit(benchmark::kMillisecond);

// ---- remote apply

constexpr size_t REMOTE = 1000;
size_t RemoteRanges()
{
    return Bench::Scaled(100, 4);
}

// The remote content of range `n` of the cycle: every pass over the ranges brings other values, so each
// apply rewrites every record with new bytes.
MetaStoreUpdates RemoteSet(size_t n)
{
    static const Tuple values[2] = {Tuple::Make<Tuple::Adaptive>(std::string(100, 'a')),
                                    Tuple::Make<Tuple::Adaptive>(std::string(100, 'b'))};
    MetaStoreUpdates updates(MetaStoreUpdates::RemoteData);
    const size_t first = (n % RemoteRanges()) * REMOTE;
    const Tuple& value = values[(n / RemoteRanges()) % 2];
    updates.SetRange(BoxedRange::MakeAppRange(AppKey(first), AppKey(first + REMOTE - 1)));
    for (size_t i = first; i < first + REMOTE; ++i)
        updates.AddPut(BoxedKey::FromUnboxed(KeyPartition::App, AppKey(i)), BoxedValue::FromUnboxed(value, nullptr));
    return updates;
}

void BM_MetaStoreRemoteApply(benchmark::State& state)
{
    auto keyStore = OpenLmdb("remote");
    Load(*keyStore, REMOTE * RemoteRanges());
    auto store = ClientStore(keyStore, false);
    auto* top = store->FindRole<MetaStoreUpdater>();
    size_t pass = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        MetaStoreUpdates updates = RemoteSet(pass++);
        const MetaStoreUpdatesList list{&updates};
        state.ResumeTiming();
        top->PrepareUpdates(list);
        top->CommitUpdates(list);
    }
    state.SetItemsProcessed(state.iterations() * REMOTE);
    store->Close();
}
BENCHMARK(BM_MetaStoreRemoteApply)->Unit(benchmark::kMillisecond);

void BM_MetaStoreRemoteApply_Raw(benchmark::State& state)
{
    auto keyStore = OpenLmdb("remote-raw");
    Load(*keyStore, REMOTE * RemoteRanges());
    const BoxedValue record = MetaStoreHash::MakeRecordValue(Md5Digest{}, MetaStoreHash::DirtyChecksum::Dirty);
    size_t pass = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        MetaStoreUpdates updates = RemoteSet(pass++);
        state.ResumeTiming();
        auto batch = keyStore->CreateWriteBatch();
        for (const MetaStoreUpdate& update : updates)
            batch->Put(update.key.Boxed().ToMemRange(), update.value.Boxed().ToMemRange());
        batch->Put(MetaStoreHash::CHECKSUM_KEY.Boxed().ToMemRange(), record.Boxed().ToMemRange());
        keyStore->CommitWrites(batch);
    }
    state.SetItemsProcessed(state.iterations() * REMOTE);
}
BENCHMARK(BM_MetaStoreRemoteApply_Raw)->Unit(benchmark::kMillisecond);
} // namespace
