// Disk data cache hot paths beside their references.
//
//   BM_CacheStoreSave     pages of 1 MiB blocks (page size 1 MiB + 1 KiB) saved through the cache file store
//                         from an actor coroutine, a window of 8 writes in flight
//   BM_CacheStoreSave_Raw the same bytes written with pwrite at the same offsets of the same file
//   BM_CacheStoreLoad     the same pages loaded through the store by 8 coroutines of the actor, 8 reads in
//                         flight
//   BM_CacheStoreLoad_Raw pread of the same bytes at the same offsets
//   BM_CacheRecover       recovery of a cache killed while open: a bookkeeping of 1 GiB of 4 KiB blocks or
//                         of 1 MiB blocks (half of them dirty), reported per GiB of cached blocks
//   BM_CacheRecover_Raw   one LMDB read transaction walking every record of the same bookkeeping
//
// Smoke runs use a few MiB (see BenchSupport.h).

#include <fcntl.h>
#include <future>
#include <lmdb.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include "Actors/ActorSystem.h"
#include "Actors/CallableActor.h"
#include "Actors/ExternCall.h"
#include "Actors/FutureMessage.h"
#include "BenchSupport.h"
#include "BlockStore/Cache/CacheFactory.h"
#include "BlockStore/Cache/CacheStore.h"
#include "BlockStore/Cache/LRUEvictionKvHelper.h"
#include "BlockStore/Cache/MapperKvHelper.h"
#include "BlockStore/Cache/TransactionScope.h"
#include "Common/Buffers/BasicMutableBuffer.h"
#include "KeyStore/Common/KeyStore.h"

namespace
{

using namespace BlockStore;

constexpr uint64_t AUX = 1024;

// Runs functions on a resumable actor's coroutine.
class RunnerBase
{
public:
    virtual ~RunnerBase() = default;
    virtual void Run(std::function<void()> work) = 0;
};

class Runner : public CallableActor<RunnerBase>
{
public:
    void Run(std::function<void()> work) override { work(); }
};

struct World
{
    ActorSystem system;
    ActorRef runner = system.CreateActorOf("CacheBench", [] { return new Runner(); });
    void Run(std::function<void()> work)
    {
        ExternCall(MessagePriority::Normal, runner, &RunnerBase::Run, std::move(work));
    }
};

// One folder per process: two bench runs at once (a smoke run beside a full one) must not remove each
// other's files.
boost::filesystem::path BenchFolder(const std::string& name)
{
    auto folder = boost::filesystem::temp_directory_path() /
                  ("velor-bench-cache-" + name + "-" + std::to_string(static_cast<long>(::getpid())));
    boost::filesystem::remove_all(folder);
    boost::filesystem::create_directories(folder);
    return folder;
}

// The store benchmarks' file: pages of 1 MiB blocks.
struct StoreFixture
{
    const uint64_t pageSize = (1u << 20) + AUX;
    const uint64_t pages = Bench::Scaled(64, 8);
    boost::filesystem::path folder = BenchFolder("store");
    std::string path = (folder / "store").string();
    std::string bytes = std::string(pageSize, 'x');
    World world;
    std::unique_ptr<CacheStore> store = std::make_unique<CacheStore>(CacheStoreParams{4, path, pageSize});

    StoreFixture()
    {
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 131 + 17);
        world.Run(
            [&]
            {
                store->Open(true);
                store->Resize(pages);
            });
    }
    ~StoreFixture()
    {
        world.Run([&] { store->Close(); });
        boost::filesystem::remove_all(folder);
    }
    uint64_t Offset(uint64_t page) const { return store->GetDataOffset() + page * pageSize; }
};

void BM_CacheStoreSave(benchmark::State& state)
{
    StoreFixture fixture;
    for (auto _ : state)
        fixture.world.Run(
            [&]
            {
                // A window of 8 writes: a new one starts as soon as one completes.
                FutureList writes;
                for (uint64_t page = 0; page < fixture.pages; ++page)
                {
                    if (writes.size() == 8)
                    {
                        auto done = CurrentActor()->AwaitAny(writes.begin(), writes.end());
                        writes.erase(std::find(writes.begin(), writes.end(), done));
                    }
                    writes.push_back(fixture.store->Save(page, 0, ToMemRange(fixture.bytes)));
                }
                CurrentActor()->AwaitAll(writes.begin(), writes.end());
            });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture.pages * fixture.pageSize));
}

void BM_CacheStoreSave_Raw(benchmark::State& state)
{
    StoreFixture fixture;
    const int fd = ::open(fixture.path.c_str(), O_RDWR);
    for (auto _ : state)
        for (uint64_t page = 0; page < fixture.pages; ++page)
            benchmark::DoNotOptimize(
                ::pwrite(fd, fixture.bytes.data(), fixture.bytes.size(), static_cast<off_t>(fixture.Offset(page))));
    ::close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture.pages * fixture.pageSize));
}

void BM_CacheStoreLoad(benchmark::State& state)
{
    StoreFixture fixture;
    // Eight coroutines of the actor, each loading every eighth page: eight reads in flight.
    std::vector<std::string> targets(8, std::string(fixture.pageSize, '\0'));
    for (auto _ : state)
    {
        std::vector<std::future<void>> lanes;
        for (uint64_t lane = 0; lane < 8; ++lane)
            lanes.push_back(ExternAsync(MessagePriority::Normal, fixture.world.runner, &RunnerBase::Run,
                                        std::function<void()>(
                                            [&, lane]
                                            {
                                                BasicMutableBuffer buffer(targets[lane].data(), fixture.pageSize);
                                                for (uint64_t page = lane; page < fixture.pages; page += 8)
                                                    fixture.store->Load(page, 0, &buffer);
                                            })));
        for (auto& lane : lanes)
            lane.get();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture.pages * fixture.pageSize));
}

void BM_CacheStoreLoad_Raw(benchmark::State& state)
{
    StoreFixture fixture;
    const int fd = ::open(fixture.path.c_str(), O_RDONLY);
    std::string target(fixture.pageSize, '\0');
    for (auto _ : state)
        for (uint64_t page = 0; page < fixture.pages; ++page)
            benchmark::DoNotOptimize(
                ::pread(fd, target.data(), target.size(), static_cast<off_t>(fixture.Offset(page))));
    ::close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture.pages * fixture.pageSize));
}

struct NoObserver : CacheObserver
{
    void OnFileBecameDirty(const FileId&) override {}
    void OnFileBecameClean(const FileId&) override {}
};

// A bookkeeping of `bytes` of cached blocks of `blockSize`, half of them dirty, left as a kill leaves it.
struct RecoverFixture
{
    uint64_t blockSize;
    uint64_t pages;
    boost::filesystem::path folder;
    World world;
    NoObserver observer;
    CacheSettings settings;

    RecoverFixture(uint64_t block, uint64_t bytes)
        : blockSize(block), pages(bytes / block), folder(BenchFolder("recover-" + std::to_string(block)))
    {
        settings.pageSize = blockSize + AUX;
        settings.SetSize(pages * settings.pageSize);
        world.Run(
            [&]
            {
                auto cache = MakePersistentCache({folder, settings.pageSize, &observer, nullptr, {}});
                cache->Open(settings, {}, false);
                settings.id = cache->GetCacheId();
                cache->GetStore().Resize(pages);
                for (uint64_t first = 0; first < pages; first += 4096)
                {
                    TransactionScope scope(cache->GetTransaction());
                    PageDescriptors taken = cache->GetAllocator().New(std::min<uint64_t>(4096, pages - first));
                    for (PageDescriptor& page : taken)
                    {
                        page.objectId = ExtendedObjectId(FileId(Version(NodeId{1}, 1 + page.pageId / 1000)));
                        page.blockId = static_cast<uint32_t>(page.pageId % 1000);
                        page.storedBytes = static_cast<uint32_t>(settings.pageSize);
                        page.checksum = "0123456789abcdef";
                    }
                    cache->GetMapper().MapPages({}, taken);
                    cache->GetMapper().UpdateStoredSize({}, taken);
                    PageDescriptors dirty;
                    for (PageDescriptor& page : taken)
                        if (page.pageId % 2 == 0)
                        {
                            page.modTime = cache->GetMapper().NextModTime();
                            dirty.push_back(page);
                        }
                    cache->GetAllocator().Lock(dirty);
                    cache->GetMapper().MarkPagesDirty(dirty);
                    scope.Commit();
                }
                cache->Close();
            });
        Kill();
    }
    ~RecoverFixture() { boost::filesystem::remove_all(folder); }

    // What a kill leaves: the file not marked closed and no state records.
    void Kill()
    {
        world.Run(
            [&]
            {
                auto cache = MakePersistentCache({folder, settings.pageSize, &observer, nullptr, {}});
                TransactionScope scope(cache->GetTransaction());
                MapperKvHelper::DeleteState(&cache->GetKeyStore());
                LRUEvictionKvHelper::DeleteState(&cache->GetKeyStore());
                scope.Commit();
            });
        const int fd = ::open((folder / "store").c_str(), O_RDWR);
        const char open = 0;
        benchmark::DoNotOptimize(::pwrite(fd, &open, 1, 24));
        ::close(fd);
    }
};

uint64_t RecoverBytes()
{
    return Bench::Scaled(1u << 30, 8u << 20);
}

void BM_CacheRecover(benchmark::State& state)
{
    RecoverFixture fixture(static_cast<uint64_t>(state.range(0)), RecoverBytes());
    for (auto _ : state)
    {
        bool opened = false;
        fixture.world.Run(
            [&]
            {
                auto cache =
                    MakePersistentCache({fixture.folder, fixture.settings.pageSize, &fixture.observer, nullptr, {}});
                opened = cache->Open(fixture.settings, {}, false);
                cache->Close();
            });
        if (!opened)
            state.SkipWithError("the cache did not recover");
        state.PauseTiming();
        fixture.Kill();
        state.ResumeTiming();
    }
    state.counters["s_per_GiB"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * double(RecoverBytes()) / double(1u << 30),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CacheRecover_Raw(benchmark::State& state)
{
    RecoverFixture fixture(static_cast<uint64_t>(state.range(0)), RecoverBytes());
    const std::string meta = (fixture.folder / "meta").string();
    for (auto _ : state)
    {
        MDB_env* env = nullptr;
        mdb_env_create(&env);
        mdb_env_set_mapsize(env, uint64_t(1) << 36);
        mdb_env_open(env, meta.c_str(), MDB_RDONLY | MDB_NOTLS | MDB_NOLOCK, 0644);
        MDB_txn* txn = nullptr;
        mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
        MDB_dbi dbi;
        mdb_dbi_open(txn, nullptr, 0, &dbi);
        MDB_cursor* cursor = nullptr;
        mdb_cursor_open(txn, dbi, &cursor);
        MDB_val key, value;
        size_t records = 0, bytes = 0;
        for (int rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST); rc == 0;
             rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT))
        {
            ++records;
            bytes += key.mv_size + value.mv_size;
        }
        benchmark::DoNotOptimize(records + bytes);
        mdb_cursor_close(cursor);
        mdb_txn_abort(txn);
        mdb_env_close(env);
    }
    state.counters["s_per_GiB"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * double(RecoverBytes()) / double(1u << 30),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_CacheStoreSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheStoreSave_Raw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheStoreLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheStoreLoad_Raw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheRecover)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CacheRecover_Raw)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
