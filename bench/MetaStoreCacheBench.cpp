// Metadata cache lookups beside the bare structures they sit on.
//
//   BM_FindContainingCacheRange   the registry's lookup of the cached range holding a key, over 10000
//                                 recorded ranges in LMDB through the adapter stage; _Raw: one seek of a
//                                 key store iterator at the same nearest-range key and the parse of the
//                                 first record it meets
//   BM_AccessTimeTouch            touches of single keys (2500 distinct, capacity 2500) in the access-time
//                                 cache; _Raw: puts of the same ranges into a bare LRU map with the same
//                                 begin-key order
//   BM_MetaStoreCachedGet         a single-key read of a cached key through the client stack over LMDB
//                                 (partial values, version, cache with its hit path, procedure, view,
//                                 index, hash, adapter); _Raw: one LMDBStore get of the boxed key
//   BM_CacheEvict                 a full eviction of 2580 cached one-key ranges (the age index walked in
//                                 batches of 10 lines, each range read, deletes committed in batches of
//                                 more than 256 updates with the index stage's upkeep); _Raw: the same
//                                 deletions (key, range record, age line) in the same commits, straight
//                                 into LMDB

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>
#include <unistd.h>

#include "BenchSupport.h"
#include "Common/Buffers/MutableBuffer.h"
#include "Common/Utils/LruMap.h"
#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/LMDBStore/LMDBStore.h"
#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/MetaStore/AwaitableSyncStoreAdapter.h"
#include "MetaStore/MetaStore/MetaStore.h"
#include "MetaStore/MetaStore/MetaStoreAdapter.h"
#include "MetaStore/MetaStore/MetaStoreBuilder.h"
#include "MetaStore/MetaStore/MetaStoreIndex.h"
#include "MetaStore/MetaStoreCache/CacheEvictor.h"
#include "MetaStore/MetaStoreCache/CacheRegistry.h"
#include "MetaStore/MetaStoreCache/LruAccessTimeCache.h"
#include "NoSyncMetaStoreBuilder.h"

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

// A fresh LMDB key store in a scratch folder of its own, closed and removed when the fixture ends (after
// whatever the derived fixture built over it).
struct ScratchLmdb
{
    explicit ScratchLmdb(const std::string& name)
    {
        dir = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        keyStore = std::make_shared<LMDBStore>(std::make_shared<TupleComparator>(), LMDBStore::DEFAULT_ENV_FLAGS);
        keyStore->Open(dir, PersistentKeyStore::ResourcePolicy::Recreate);
    }
    ~ScratchLmdb()
    {
        keyStore->Close();
        keyStore.reset();
        boost::system::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    fs::path dir;
    std::shared_ptr<LMDBStore> keyStore;
};

// The adapter stage over the scratch store, with the index stage above it where asked, opened; a derived
// fixture drops what it built over them in its own destructor, before the store closes.
struct AdapterStack : ScratchLmdb
{
    AdapterStack(const std::string& name, bool withIndex) : ScratchLmdb(name)
    {
        MetaStoreParams params;
        params.keyStore = keyStore;
        store = std::make_unique<MetaStore>(params);
        adapter = std::make_shared<MetaStoreAdapter>(&logger, keyStore, false);
        store->RegisterStage(adapter);
        if (withIndex)
        {
            index = std::make_shared<MetaStoreIndex>(&logger);
            store->RegisterStage(index);
        }
        store->Init();
        store->Open();
    }
    ~AdapterStack()
    {
        store->Close();
        store.reset();
        adapter.reset();
        index.reset();
    }

    Logger logger{"MetaStore"};
    std::unique_ptr<MetaStore> store;
    std::shared_ptr<MetaStoreAdapter> adapter;
    std::shared_ptr<MetaStoreIndex> index;
};

// Ranges [k(2i), k(2i+1)] recorded in an LMDB store, with the stage stack that reads them.
struct RegistryFixture : AdapterStack
{
    RegistryFixture() : AdapterStack("velor-cache-bench", false)
    {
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
    ~RegistryFixture() { registry.reset(); }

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
// ---- cached reads through the client stack

// A syncing face that is never reached: every read of the benchmark is a hit.
class UnreachableHub : public AwaitableSyncStoreAdapter
{
public:
    void AsyncRemoteFetchData(MessagePriority, const FetchQuery&, FutureMessage::CompleteCallback) override
    {
        std::abort();
    }
    void AsyncRemoteApplyData(MessagePriority, StageKeyRangeData*, const StageStoreTime&,
                              FutureMessage::CompleteCallback) override
    {
        std::abort();
    }
    void AsyncRemoteInvokeProc(MessagePriority, const ProcParams&, FutureMessage::CompleteCallback) override
    {
        std::abort();
    }
    FetchResult AwaitRemoteFetchData(const FetchQuery&) override { std::abort(); }
    ApplyDataResult AwaitRemoteApplyData(StageKeyRangeData*, const StageStoreTime&) override { std::abort(); }
    StageProcResult AwaitRemoteInvokeProc(const ProcParams&) override { std::abort(); }
};

Tuple GetKey(size_t n)
{
    char text[24];
    std::snprintf(text, sizeof text, "g%09zu", n);
    return Tuple::Make(std::string(text));
}

size_t GetKeyCount()
{
    return Bench::Scaled(10000, 500);
}

// The keys written while the store has no hub (each one recorded as a cached key), then the hub face set:
// every read is a cached read.
struct CachedStoreFixture : ScratchLmdb
{
    CachedStoreFixture() : ScratchLmdb("velor-cache-get-bench")
    {
        MetaStoreHashParams hash;
        hash.startEmpty = true;
        ClientMetaStoreParams params(keyStore, 5, nullptr, hash, ClientSynchronizerParams(), false);
        // The client stack with the real cache, the snapshot and synchronizer stages left out.
        NoSyncMetaStoreBuilder builder(params);
        store = std::make_unique<MetaStore>(params.metaStoreParams);
        BuildClientMetaStoreStack(store.get(), params, &builder);
        store->Init();
        store->Open();
        for (size_t i = 0; i < GetKeyCount();)
        {
            auto batch = store->CreateWriteBatch();
            for (size_t j = 0; j < 1000 && i < GetKeyCount(); ++j, ++i)
                batch->Put(GetKey(i), Tuple::Make<Tuple::Adaptive>(std::string(100, 'v')));
            store->Commit(batch);
        }
        store->SetSyncStoreAdapter(&hub);
        for (size_t i = 0; i < 1024; ++i)
            probes.push_back(random() % GetKeyCount());
    }
    ~CachedStoreFixture()
    {
        store->Close();
        store.reset();
    }

    UnreachableHub hub;
    std::unique_ptr<MetaStore> store;
    std::vector<size_t> probes;
    std::mt19937_64 random{3};
};

void BM_MetaStoreCachedGet(benchmark::State& state)
{
    CachedStoreFixture fixture;
    size_t bytes = 0, i = 0;
    for (auto _ : state)
    {
        auto it = fixture.store->GetIterator(KeyRangeQuery::MakeSingleton(GetKey(fixture.probes[i++ & 1023])));
        it->MoveFirst();
        if (it->IsValid())
            bytes += it->GetValue().Size();
    }
    benchmark::DoNotOptimize(bytes);
    if (bytes == 0)
        state.SkipWithError("no cached key was read");
}
BENCHMARK(BM_MetaStoreCachedGet);

void BM_MetaStoreCachedGet_Raw(benchmark::State& state)
{
    CachedStoreFixture fixture;
    std::vector<BoxedKey> boxed;
    for (size_t n : fixture.probes)
        boxed.push_back(BoxedKey::FromUnboxed(KeyPartition::App, GetKey(n)));
    MutableBuffer buffer;
    size_t bytes = 0, i = 0;
    for (auto _ : state)
    {
        const MemRange value = fixture.keyStore->Get(boxed[i++ & 1023].Boxed().ToMemRange(), &buffer, nullptr);
        bytes += value.Size();
    }
    benchmark::DoNotOptimize(bytes);
    if (bytes == 0)
        state.SkipWithError("no key was read");
}
BENCHMARK(BM_MetaStoreCachedGet_Raw);

// ---- eviction

size_t EvictRanges()
{
    return Bench::Scaled(2580, 258);
}

struct NullSize : StageStoreSize
{
    uint64_t GetSize() const override { return 0; }
};

struct NoTimers : CacheEvictorControl
{
    void ScheduleAfter(int64_t) override {}
    void OnAllMetadataInvalidated() override {}
};

// Adapter and index stage over LMDB with the cache's registry, access-time cache and evictor; every
// round caches EvictRanges() one-key ranges (values of 100 bytes) and then evicts them all.
struct EvictFixture : AdapterStack
{
    EvictFixture() : AdapterStack("velor-cache-evict-bench", true)
    {
        registry = std::make_unique<CacheRegistry>(
            adapter.get(), index.get(), [this] { return evictor->AdvanceCacheTime(); }, &logger);
        accessTimes = std::make_unique<LruAccessTimeCache>(2500, 10, registry.get());
        evictor = std::make_unique<CacheEvictor>(CacheEvictorParams{&logger, registry.get(), adapter.get(), index.get(),
                                                                    &size, &timers, nullptr, accessTimes.get()});
        evictor->Open(index.get());
    }
    ~EvictFixture()
    {
        evictor.reset();
        accessTimes.reset();
        registry.reset();
    }
    // Caches the ranges in batches of 100; returns the stored keys each range's eviction deletes (its
    // key, its range record, its age line), in the order the evictor meets them.
    std::vector<std::array<Tuple, 3>> Fill()
    {
        std::vector<std::array<Tuple, 3>> keys;
        for (size_t i = 0; i < EvictRanges();)
        {
            MetaStoreUpdates set;
            RangeUpdates ranges;
            for (size_t j = 0; j < 100 && i < EvictRanges(); ++j, ++i)
            {
                BoxedKey key = BoxedKey::FromUnboxed(KeyPartition::App, GetKey(i));
                set.AddPut(BoxedKey(key), BoxedValue::FromUnboxed(Tuple::Make(std::string(100, 'v')), nullptr));
                ranges.push_back(RangeUpdate{KeyStoreOperation::Put, BoxedRange::MakeSingleton(std::move(key))});
            }
            const uint64_t time = evictor->AdvanceCacheTime();
            registry->UpdateRanges(ranges, &set, time);
            for (const RangeUpdate& range : ranges)
            {
                const BoxedKey record = KeyHelper::MakeCacheRangeKey(range.range);
                keys.push_back({Tuple(range.range.Begin().Boxed()), Tuple(record.Boxed()),
                                Tuple(KeyHelper::MakeEvictionKv(record, time).key.Boxed())});
            }
            const MetaStoreUpdatesList list{&set};
            index->PrepareUpdates(list);
            index->CommitUpdates(list);
        }
        return keys;
    }

    NullSize size;
    NoTimers timers;
    std::unique_ptr<CacheRegistry> registry;
    std::unique_ptr<LruAccessTimeCache> accessTimes;
    std::unique_ptr<CacheEvictor> evictor;
};

void BM_CacheEvict(benchmark::State& state)
{
    EvictFixture fixture;
    for (auto _ : state)
    {
        fixture.Fill();
        const auto start = std::chrono::steady_clock::now();
        fixture.evictor->EvictAllMetadata();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (fixture.evictor->GetPerformance().evictedRanges != EvictRanges() * state.iterations())
        state.SkipWithError("not every range was evicted");
    state.counters["ranges"] = static_cast<double>(EvictRanges());
}
BENCHMARK(BM_CacheEvict)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same deletions in the same commits: the evictor commits once a batch holds more than 256 updates,
// two per range (its key and its range record), 129 ranges; the index stage adds their age lines.
void BM_CacheEvict_Raw(benchmark::State& state)
{
    EvictFixture fixture;
    constexpr size_t RANGES_PER_COMMIT = 129;
    for (auto _ : state)
    {
        const std::vector<std::array<Tuple, 3>> keys = fixture.Fill();
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < keys.size();)
        {
            auto batch = fixture.keyStore->CreateWriteBatch();
            for (size_t j = 0; j < RANGES_PER_COMMIT && i < keys.size(); ++j, ++i)
                for (const Tuple& key : keys[i])
                    batch->Delete(key.ToMemRange());
            fixture.keyStore->CommitWrites(batch);
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["ranges"] = static_cast<double>(EvictRanges());
}
BENCHMARK(BM_CacheEvict_Raw)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
