// Key store hot paths beside bare LMDB (same environment flags, same tuple compare function, same data)
// and beside a plain std::map.
//
//   BM_LmdbPutBatch   batches of 1000 puts, 20-byte tuple keys, 100-byte values (a fixed 300 batches each,
//                     so both write the same data into databases of the same size)
//   BM_LmdbGet        random gets over 1M keys (one read transaction per get, as the store does)
//   BM_LmdbScan       a cursor scan over the 1M keys
//   BM_MemKeyStorePut single puts into the in-memory store
//
// A smoke run (see BenchSupport.h) uses 20000 keys and batches of 10.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>
#include <lmdb.h>
#include <unistd.h>

#include "BenchSupport.h"
#include "Common/Tuple/ConstTuple.h"
#include "Common/Tuple/Tuple.h"
#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/LMDBStore/LMDBStore.h"
#include "KeyStore/MemKeyStore/MemKeyStore.h"

namespace
{
namespace fs = boost::filesystem;

size_t KeyCount()
{
    return Bench::Scaled(1000000, 20000);
}
size_t Batch()
{
    return Bench::Scaled(1000, 10);
}
const std::string VALUE(100, 'v');

// A 20-byte encoded tuple: one string element of 16 characters (tag, length, text, terminator).
std::string MakeKey(size_t n)
{
    char text[32];
    std::snprintf(text, sizeof(text), "k%015zu", n);
    return Tuple::Make(std::string(text, 16)).ToString();
}

const std::vector<std::string>& Keys()
{
    static const std::vector<std::string> keys = []
    {
        std::vector<std::string> k;
        k.reserve(KeyCount());
        for (size_t i = 0; i < KeyCount(); ++i)
            k.push_back(MakeKey(i));
        return k;
    }();
    return keys;
}

// Key indices in a fixed random order.
const std::vector<size_t>& Shuffled()
{
    static const std::vector<size_t> order = []
    {
        std::vector<size_t> o(KeyCount());
        for (size_t i = 0; i < KeyCount(); ++i)
            o[i] = i;
        std::mt19937_64 rng(42);
        std::shuffle(o.begin(), o.end(), rng);
        return o;
    }();
    return order;
}

MemRange R(const std::string& s)
{
    return MemRange(s.data(), s.size());
}

// Folders under one per-process folder, removed after the last benchmark.
fs::path BenchDir(const std::string& name)
{
    static const fs::path root = []
    {
        fs::path made = fs::temp_directory_path() / ("velor-keystore-bench-" + std::to_string(::getpid()));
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

// A bare environment as the store makes it, with the map already large enough.
struct RawEnv
{
    explicit RawEnv(const fs::path& dir)
    {
        mdb_env_create(&env);
        mdb_env_set_maxreaders(env, 512);
        mdb_env_set_mapsize(env, 1ull << 30);
        mdb_env_open(env, dir.c_str(), LMDBStore::DEFAULT_ENV_FLAGS, 0664);
        MDB_txn* txn = nullptr;
        mdb_txn_begin(env, nullptr, 0, &txn);
        mdb_dbi_open(txn, nullptr, MDB_CREATE, &dbi);
        mdb_set_compare(txn, dbi, &TupleCompareFunction);
        mdb_txn_commit(txn);
    }
    ~RawEnv()
    {
        mdb_dbi_close(env, dbi);
        mdb_env_close(env);
    }
    MDB_env* env = nullptr;
    MDB_dbi dbi = 0;
};

std::unique_ptr<LMDBStore> OpenStore(const fs::path& dir)
{
    auto store = std::make_unique<LMDBStore>(std::make_shared<TupleComparator>(), LMDBStore::DEFAULT_ENV_FLAGS);
    store->Open(dir, PersistentKeyStore::ResourcePolicy::Recreate);
    return store;
}

// The 1M-key data set, loaded once into a store and into a bare environment.
struct Loaded
{
    Loaded()
    {
        store = OpenStore(BenchDir("store"));
        for (size_t i = 0; i < KeyCount();)
        {
            auto batch = store->CreateWriteBatch();
            for (size_t j = 0; j < 10000 && i < KeyCount(); ++j, ++i)
                batch->Put(R(Keys()[i]), R(VALUE));
            store->CommitWrites(batch);
        }
        raw = std::make_unique<RawEnv>(BenchDir("raw"));
        for (size_t i = 0; i < KeyCount();)
        {
            MDB_txn* txn = nullptr;
            mdb_txn_begin(raw->env, nullptr, 0, &txn);
            for (size_t j = 0; j < 10000 && i < KeyCount(); ++j, ++i)
            {
                MDB_val k{Keys()[i].size(), const_cast<char*>(Keys()[i].data())};
                MDB_val v{VALUE.size(), const_cast<char*>(VALUE.data())};
                mdb_put(txn, raw->dbi, &k, &v, 0);
            }
            mdb_txn_commit(txn);
        }
    }
    std::unique_ptr<LMDBStore> store;
    std::unique_ptr<RawEnv> raw;
};

Loaded& Data()
{
    static Loaded loaded;
    return loaded;
}

// ---- batches of puts -------------------------------------------------------------------------------------

void BM_LmdbPutBatch(benchmark::State& state)
{
    auto store = OpenStore(BenchDir("put"));
    const auto& keys = Keys();
    const auto& order = Shuffled();
    const size_t count = KeyCount();
    const size_t puts = Batch();
    size_t at = 0;
    for (auto _ : state)
    {
        auto batch = store->CreateWriteBatch();
        for (size_t j = 0; j < puts; ++j, at = (at + 1) % count)
            batch->Put(R(keys[order[at]]), R(VALUE));
        store->CommitWrites(batch);
    }
    state.SetItemsProcessed(state.iterations() * puts);
}
BENCHMARK(BM_LmdbPutBatch)->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_LmdbPutBatch_Raw(benchmark::State& state)
{
    RawEnv raw(BenchDir("put-raw"));
    const auto& keys = Keys();
    const auto& order = Shuffled();
    const size_t count = KeyCount();
    const size_t puts = Batch();
    size_t at = 0;
    for (auto _ : state)
    {
        MDB_txn* txn = nullptr;
        mdb_txn_begin(raw.env, nullptr, 0, &txn);
        for (size_t j = 0; j < puts; ++j, at = (at + 1) % count)
        {
            MDB_val k{keys[order[at]].size(), const_cast<char*>(keys[order[at]].data())};
            MDB_val v{VALUE.size(), const_cast<char*>(VALUE.data())};
            mdb_put(txn, raw.dbi, &k, &v, 0);
        }
        mdb_txn_commit(txn);
    }
    state.SetItemsProcessed(state.iterations() * puts);
}
BENCHMARK(BM_LmdbPutBatch_Raw)->Unit(benchmark::kMicrosecond)->Iterations(300);

// ---- random gets -----------------------------------------------------------------------------------------

void BM_LmdbGet(benchmark::State& state)
{
    LMDBStore& store = *Data().store;
    const auto& keys = Keys();
    const auto& order = Shuffled();
    MutableBuffer out(VALUE.size());
    const size_t count = KeyCount();
    size_t at = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(store.Get(R(keys[order[at]]), &out, nullptr).Data());
        at = (at + 1) % count;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LmdbGet);

void BM_LmdbGet_Raw(benchmark::State& state)
{
    RawEnv& raw = *Data().raw;
    const auto& keys = Keys();
    const auto& order = Shuffled();
    std::string out(VALUE.size(), '\0');
    const size_t count = KeyCount();
    size_t at = 0;
    for (auto _ : state)
    {
        MDB_txn* txn = nullptr;
        mdb_txn_begin(raw.env, nullptr, MDB_RDONLY, &txn);
        MDB_val k{keys[order[at]].size(), const_cast<char*>(keys[order[at]].data())};
        MDB_val v{};
        if (mdb_get(txn, raw.dbi, &k, &v) == 0)
            std::memcpy(out.data(), v.mv_data, v.mv_size);
        mdb_txn_abort(txn);
        benchmark::DoNotOptimize(out.data());
        at = (at + 1) % count;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LmdbGet_Raw);

// ---- scans -----------------------------------------------------------------------------------------------

void BM_LmdbScan(benchmark::State& state)
{
    LMDBStore& store = *Data().store;
    size_t entries = 0;
    for (auto _ : state)
    {
        auto it = store.GetIterator(KeyRange(), nullptr);
        for (; it->IsValid(); it->MoveNext())
        {
            benchmark::DoNotOptimize(it->GetValue().Data());
            ++entries;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(entries));
}
BENCHMARK(BM_LmdbScan)->Unit(benchmark::kMillisecond);

// The bare cursor walk reads every key and value once (what a consumer of each entry does), here by
// copying them into one buffer, as the store's iterator does to keep its views independent of the map.
void BM_LmdbScan_Raw(benchmark::State& state)
{
    RawEnv& raw = *Data().raw;
    std::vector<char> buffer(4096);
    size_t entries = 0;
    for (auto _ : state)
    {
        MDB_txn* txn = nullptr;
        mdb_txn_begin(raw.env, nullptr, MDB_RDONLY, &txn);
        MDB_cursor* cursor = nullptr;
        mdb_cursor_open(txn, raw.dbi, &cursor);
        MDB_val k{}, v{};
        for (int rc = mdb_cursor_get(cursor, &k, &v, MDB_FIRST); rc == 0; rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT))
        {
            std::memcpy(buffer.data(), k.mv_data, k.mv_size);
            std::memcpy(buffer.data() + k.mv_size, v.mv_data, v.mv_size);
            benchmark::DoNotOptimize(buffer.data());
            ++entries;
        }
        mdb_cursor_close(cursor);
        mdb_txn_abort(txn);
    }
    state.SetItemsProcessed(static_cast<int64_t>(entries));
}
BENCHMARK(BM_LmdbScan_Raw)->Unit(benchmark::kMillisecond);

// The cursor walk that never reads the bytes, for comparison.
void BM_LmdbScan_RawNoRead(benchmark::State& state)
{
    RawEnv& raw = *Data().raw;
    size_t entries = 0;
    for (auto _ : state)
    {
        MDB_txn* txn = nullptr;
        mdb_txn_begin(raw.env, nullptr, MDB_RDONLY, &txn);
        MDB_cursor* cursor = nullptr;
        mdb_cursor_open(txn, raw.dbi, &cursor);
        MDB_val k{}, v{};
        for (int rc = mdb_cursor_get(cursor, &k, &v, MDB_FIRST); rc == 0; rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT))
        {
            benchmark::DoNotOptimize(v.mv_data);
            ++entries;
        }
        mdb_cursor_close(cursor);
        mdb_txn_abort(txn);
    }
    state.SetItemsProcessed(static_cast<int64_t>(entries));
}
BENCHMARK(BM_LmdbScan_RawNoRead)->Unit(benchmark::kMillisecond);

// ---- in-memory puts --------------------------------------------------------------------------------------

void BM_MemKeyStorePut(benchmark::State& state)
{
    MemKeyStore store(std::make_shared<TupleComparator>());
    const auto& keys = Keys();
    const auto& order = Shuffled();
    const size_t count = KeyCount();
    size_t at = 0;
    for (auto _ : state)
    {
        store.Put(R(keys[order[at]]), R(VALUE));
        at = (at + 1) % count;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemKeyStorePut);

void BM_MemKeyStorePut_StdMap(benchmark::State& state)
{
    struct TupleLess
    {
        bool operator()(const std::string& a, const std::string& b) const
        {
            return ConstTuple(a).Compare(ConstTuple(b), true) < 0;
        }
    };
    std::map<std::string, std::string, TupleLess> map;
    const auto& keys = Keys();
    const auto& order = Shuffled();
    const size_t count = KeyCount();
    size_t at = 0;
    for (auto _ : state)
    {
        map[keys[order[at]]] = VALUE;
        at = (at + 1) % count;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemKeyStorePut_StdMap);
} // namespace
