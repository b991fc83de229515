// Metadata cache lookups beside the bare structures they sit on.
//
//   BM_FindContainingCacheRange   the registry's lookup of the cached range holding a key, over 10000
//                                 recorded ranges in LMDB through the adapter stage; _Raw: one seek of a
//                                 key store iterator at the same nearest-range key and the parse of the
//                                 first record it meets
//   BM_AccessTimeTouch            touches of single keys (2500 distinct, capacity 2500) in the access-time
//                                 cache; _Raw: puts of the same ranges into a bare LRU map with the same
//                                 begin-key order

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>
#include <unistd.h>

#include "BenchSupport.h"
#include "Common/Utils/LruMap.h"
#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/LMDBStore/LMDBStore.h"
#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/MetaStore/MetaStore.h"
#include "MetaStore/MetaStore/MetaStoreAdapter.h"
#include "MetaStore/MetaStoreCache/CacheRegistry.h"
#include "MetaStore/MetaStoreCache/LruAccessTimeCache.h"

namespace
{
namespace fs = boost::filesystem;
using CacheSpace::KeyHelper;

BoxedKey AppKey(size_t n)
{
    char text[24];
    std::snprintf(text, sizeof text, "k%09zu", n);
    return BoxedKey::FromUnboxed(KeyPartition::App, Tuple::Make(std::string(text)));
}

size_t RangeCount()
{
    return Bench::Scaled(10000, 500);
}

// Ranges [k(2i), k(2i+1)] recorded in an LMDB store, with the stage stack that reads them.
struct RegistryFixture
{
    RegistryFixture()
    {
        dir = fs::temp_directory_path() / ("velor-cache-bench-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        keyStore = std::make_shared<LMDBStore>(std::make_shared<TupleComparator>(), LMDBStore::DEFAULT_ENV_FLAGS);
        keyStore->Open(dir, PersistentKeyStore::ResourcePolicy::Recreate);
        MetaStoreParams params;
        params.keyStore = keyStore;
        store = std::make_unique<MetaStore>(params);
        adapter = std::make_shared<MetaStoreAdapter>(&logger, keyStore, false);
        store->RegisterStage(adapter);
        store->Init();
        store->Open();
        registry = std::make_unique<CacheRegistry>(
            adapter.get(), adapter.get(), [] { return uint64_t(1); }, &logger);
        MetaStoreUpdates set;
        RangeUpdates updates;
        for (size_t i = 0; i < RangeCount(); ++i)
            updates.push_back(RangeUpdate{KeyStoreOperation::Put, BoxedRange(AppKey(4 * i), AppKey(4 * i + 2))});
        registry->UpdateRanges(updates, &set, 7);
        const MetaStoreUpdatesList list{&set};
        adapter->PrepareUpdates(list);
        adapter->CommitUpdates(list);
        for (size_t i = 0; i < 1024; ++i)
            probes.push_back(AppKey(random() % (4 * RangeCount())));
    }
    ~RegistryFixture()
    {
        registry.reset();
        store->Close();
        store.reset();
        adapter.reset();
        keyStore.reset();
        boost::system::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    Logger logger{"MetaStore"};
    fs::path dir;
    std::shared_ptr<LMDBStore> keyStore;
    std::unique_ptr<MetaStore> store;
    std::shared_ptr<MetaStoreAdapter> adapter;
    std::unique_ptr<CacheRegistry> registry;
    std::vector<BoxedKey> probes;
    std::mt19937_64 random{7};
};

void BM_FindContainingCacheRange(benchmark::State& state)
{
    RegistryFixture fixture;
    size_t found = 0, i = 0;
    for (auto _ : state)
    {
        const BoxedRange probe = BoxedRange::MakeSingleton(fixture.probes[i++ & 1023]);
        found += fixture.registry->IsRangeCached(probe) ? 1 : 0;
    }
    benchmark::DoNotOptimize(found);
    state.counters["hits"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FindContainingCacheRange);

void BM_FindContainingCacheRange_Raw(benchmark::State& state)
{
    RegistryFixture fixture;
    const BoxedKey end = BoxedRange::MakeEntireRange(KeyPartition::CacheRange).End();
    size_t found = 0, i = 0;
    for (auto _ : state)
    {
        const BoxedKey& key = fixture.probes[i++ & 1023];
        const BoxedKey nearest = KeyHelper::MakeNearestCacheRange(key).Begin();
        auto it = fixture.keyStore->GetIterator(KeyRange(nearest.Boxed(), end.Boxed()), nullptr);
        if (it->IsValid())
        {
            const ConstTuple recordKey(it->GetKey());
            const ConstTuple begin = recordKey.Get(2).AsTuple();
            found += ConstBoxedKey::FromBoxed(begin) < key || ConstBoxedKey::FromBoxed(begin) == key ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(found);
    state.counters["hits"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FindContainingCacheRange_Raw);

constexpr uint64_t TOUCH_CAPACITY = 2500;

std::vector<BoxedRange> TouchProbes()
{
    std::mt19937_64 random(11);
    std::vector<BoxedRange> probes;
    for (size_t i = 0; i < 4096; ++i)
        probes.push_back(BoxedRange::MakeSingleton(AppKey(random() % TOUCH_CAPACITY)));
    return probes;
}

void BM_AccessTimeTouch(benchmark::State& state)
{
    const std::vector<BoxedRange> probes = TouchProbes();
    LruAccessTimeCache cache(TOUCH_CAPACITY, 10, nullptr);
    size_t i = 0;
    for (auto _ : state)
        cache.Touch(probes[i++ & 4095]);
    benchmark::DoNotOptimize(cache.Size());
}
BENCHMARK(BM_AccessTimeTouch);

void BM_AccessTimeTouch_Raw(benchmark::State& state)
{
    const std::vector<BoxedRange> probes = TouchProbes();
    OrderedLruMap<BoxedRange, bool, RangeComparator> map(TOUCH_CAPACITY);
    size_t i = 0;
    for (auto _ : state)
        map.Put(probes[i++ & 4095], false);
    benchmark::DoNotOptimize(map.Size());
}
BENCHMARK(BM_AccessTimeTouch_Raw);
} // namespace
