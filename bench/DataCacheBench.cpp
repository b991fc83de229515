// The "DataCache" stage's hot paths beside their references.
//
//   BM_CacheRetrieveHit      a get of 64 cached 1 MiB blocks through the data cache actor over a disk
//                            cache (pages loaded from the cache file, checked against their checksum)
//   BM_CacheRetrieveHit_Raw  pread of the same pages at the same offsets of the same file on 8 threads
//   BM_CacheUpdate           a put of 64 1 MiB blocks through the actor over the same blocks, already cached
//                            and dirty: the pages saved to the cache file, then their bookkeeping in one
//                            transaction of the cache's LMDB environment
//   BM_CacheUpdate_Raw       pwrite of the same pages (the put's own block buffers) at the same offsets (one
//                            thread: more do not write one file faster, the file system orders them), then one LMDB
//                            transaction of the same keys and values: those the write run changed, read
//                            from the cache's environment before and after one run, written to a copy of it
//
// Smoke runs use 8 blocks (see BenchSupport.h).

#include <fcntl.h>
#include <map>
#include <thread>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>
#include <lmdb.h>

#include "Actors/ActorSystem.h"
#include "Actors/CallableActor.h"
#include "Actors/ExternCall.h"
#include "BenchSupport.h"
#include "BlockStore/Cache/CacheAdapter.h"
#include "BlockStore/Cache/CacheFactory.h"
#include "BlockStore/Cache/CacheFileHeader.h"
#include "BlockStore/Cache/CacheMapperBase.h"
#include "BlockStore/Common/BlockBufferAllocator.h"
#include "BlockStore/Common/MetadataOperations.h"
#include "KeyStore/LMDBStore/LMDBStore.h"
#include "Metadata/FileMetadataOperation.h"

namespace
{

using namespace BlockStore;

constexpr uint64_t BLOCK = 1u << 20;
constexpr uint64_t PAGE = BLOCK + BlockBufferAllocator::AUX_SIZE;

// The stage below: never reached by hits.
class NoBackend : public CallableActor<BlockStoreBase, BlockStoreInvalidate>
{
public:
    void Put(PutRequest*) override {}
    std::vector<Block> Get(GetRequest*) override { return {}; }
    void Truncate(TruncateRequest*) override {}
    void Delete(const FileId&) override {}
    void FlushAll() override {}
    void Flush(const VecINodeIds&) override {}
    void Invalidate(const FileId&, BlockInterval, bool) override {}
    void InjectDependencyActors(std::weak_ptr<ActorRefBase>) override {}
    void AwaitAllPendingInvalidates() override {}
    void AwaitPendingInvalidates(const VecINodeIds&) override {}
};

// The actor over a disk cache in a fresh folder, the blocks put once (cached, dirty; the write-back waits
// longer than any run).
struct HitFixture
{
    const uint32_t blocks = static_cast<uint32_t>(Bench::Scaled(64, 8));
    boost::filesystem::path folder = boost::filesystem::temp_directory_path() /
                                     ("velor-bench-datacache-" + std::to_string(static_cast<long>(::getpid())));
    const FileId file = FileId(Version(NodeId{4}, 1));
    BlockBufferAllocator allocator{BLOCK};
    std::string data = std::string(BLOCK, '\0');
    std::unique_ptr<ActorSystem> system;
    ActorRef adapter;
    std::string path;

    HitFixture()
    {
        boost::filesystem::remove_all(folder);
        boost::filesystem::create_directories(folder);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i * 131 + 17);
        Start();
        Put();
        path = (folder / "cache" / "store").string();
    }
    ~HitFixture()
    {
        Stop();
        boost::filesystem::remove_all(folder);
    }

    // The actor over the cache of the folder, as a previous Stop left it.
    void Start()
    {
        system = std::make_unique<ActorSystem>();
        ActorRef backend = system->CreateActorOf("LogStore", [] { return new NoBackend(); });
        VelorRootPath root;
        root.SetBasePath(folder.string());
        adapter = system->CreateActorOf(
            CacheAdapter::ACTOR_NAME,
            [this, root, backend]
            {
                CacheAdapterParams params;
                params.backend = backend;
                params.factory = std::make_unique<CacheFactory>(root, nullptr, "");
                // Twice the blocks and 64 more, in whole MiB.
                params.overrides = {
                    Config::Setting("DataCache.Size", static_cast<uint32_t>((blocks + 64) * PAGE * 2 >> 20) + 1),
                    Config::Setting("DataCache.UploadDelay", uint32_t(3600 * 1000))};
                params.allocator = &allocator;
                return new CacheAdapter(std::move(params));
            });
        ExternCall(MessagePriority::Normal, adapter, &CacheControl::Start, std::shared_ptr<ActorRefBase>(),
                   std::weak_ptr<ActorRefBase>());
    }
    // The actor stopped and the cache closed.
    void Stop()
    {
        if (!system)
            return;
        system->Destroy(60);
        system.reset();
    }

    // A put of every block; `round` changes the bytes.
    PutRequest MakePut(uint8_t round)
    {
        data[0] = static_cast<char>(round);
        PutRequest put;
        put.fileId = file;
        for (uint32_t id = 0; id < blocks; ++id)
        {
            Block block(id, BlockBuffer(ToMemRange(data), MemRange(), &allocator));
            block.SetAuxData(AuxData{{"tag", "0123456789abcdef"}});
            SetMetadataOperation(&block, FileMetadataOperation::BuildNew());
            put.blocks.push_back(std::move(block));
        }
        return put;
    }
    void Put(uint8_t round = 0)
    {
        PutRequest put = MakePut(round);
        ExternCall(MessagePriority::Normal, adapter, &BlockStoreBase::Put, &put);
    }
};

void BM_CacheRetrieveHit(benchmark::State& state)
{
    HitFixture fixture;
    for (auto _ : state)
    {
        GetRequest get;
        get.fileId = fixture.file;
        get.blocks = {0, fixture.blocks};
        std::vector<Block> blocks = ExternCall(MessagePriority::Normal, fixture.adapter, &BlockStoreBase::Get, &get);
        if (blocks.size() != fixture.blocks || get.outcome.cachedBlocks != fixture.blocks)
        {
            state.SkipWithError("not a full hit");
            break;
        }
        benchmark::DoNotOptimize(blocks.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture.blocks * BLOCK));
}

void BM_CacheRetrieveHit_Raw(benchmark::State& state)
{
    HitFixture fixture;
    // The same pages of the same file: page ids 0 .. n-1, as the first write of a fresh cache maps them.
    const int fd = ::open(fixture.path.c_str(), O_RDONLY);
    const uint64_t dataOffset = CacheFileHeader::DataOffset(PAGE);
    std::vector<std::string> targets(8, std::string(PAGE, '\0'));
    for (auto _ : state)
    {
        std::vector<std::thread> lanes;
        for (uint32_t lane = 0; lane < 8; ++lane)
            lanes.emplace_back(
                [&, lane]
                {
                    for (uint32_t page = lane; page < fixture.blocks; page += 8)
                        benchmark::DoNotOptimize(::pread(fd, targets[lane].data(), PAGE,
                                                         static_cast<off_t>(dataOffset + uint64_t(page) * PAGE)));
                });
        for (std::thread& lane : lanes)
            lane.join();
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture.blocks * BLOCK));
}

void BM_CacheUpdate(benchmark::State& state)
{
    HitFixture fixture;
    uint8_t round = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        PutRequest put = fixture.MakePut(++round);
        state.ResumeTiming();
        ExternCall(MessagePriority::Normal, fixture.adapter, &BlockStoreBase::Put, &put);
    }
    // The last run is in the cache.
    GetRequest get;
    get.fileId = fixture.file;
    get.blocks = {0, fixture.blocks};
    std::vector<Block> blocks = ExternCall(MessagePriority::Normal, fixture.adapter, &BlockStoreBase::Get, &get);
    if (get.outcome.cachedBlocks != fixture.blocks || blocks.empty() ||
        static_cast<uint8_t>(blocks.back().buffer.GetDataBuffer().Data()[0]) != round)
        state.SkipWithError("the last write run is not what the cache holds");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture.blocks * BLOCK));
}

// Every key and value of an LMDB environment, in its order.
using KeyValues = std::map<std::string, std::string>;

struct Env
{
    explicit Env(const boost::filesystem::path& dir, bool create)
    {
        if (create)
            boost::filesystem::create_directories(dir);
        mdb_env_create(&env);
        mdb_env_set_mapsize(env, 1ull << 30);
        if (mdb_env_open(env, dir.c_str(), LMDBStore::DEFAULT_ENV_FLAGS, 0664) != 0)
            throw std::runtime_error("cannot open " + dir.string());
        MDB_txn* txn = nullptr;
        mdb_txn_begin(env, nullptr, 0, &txn);
        mdb_dbi_open(txn, nullptr, MDB_CREATE, &dbi);
        mdb_set_compare(txn, dbi, &TupleCompareFunction);
        mdb_txn_commit(txn);
    }
    ~Env()
    {
        mdb_dbi_close(env, dbi);
        mdb_env_close(env);
    }
    KeyValues Read() const
    {
        KeyValues all;
        MDB_txn* txn = nullptr;
        mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
        MDB_cursor* cursor = nullptr;
        mdb_cursor_open(txn, dbi, &cursor);
        MDB_val key, value;
        for (int rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST); rc == 0;
             rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT))
            all.emplace(std::string(static_cast<const char*>(key.mv_data), key.mv_size),
                        std::string(static_cast<const char*>(value.mv_data), value.mv_size));
        mdb_cursor_close(cursor);
        mdb_txn_abort(txn);
        return all;
    }
    // One transaction: the puts, then the deletes.
    void Write(const KeyValues& puts, const std::vector<std::string>& deletes) const
    {
        MDB_txn* txn = nullptr;
        mdb_txn_begin(env, nullptr, 0, &txn);
        for (const auto& [k, v] : puts)
        {
            MDB_val key{k.size(), const_cast<char*>(k.data())};
            MDB_val value{v.size(), const_cast<char*>(v.data())};
            mdb_put(txn, dbi, &key, &value, 0);
        }
        for (const std::string& k : deletes)
        {
            MDB_val key{k.size(), const_cast<char*>(k.data())};
            mdb_del(txn, dbi, &key, nullptr);
        }
        mdb_txn_commit(txn);
    }
    MDB_env* env = nullptr;
    MDB_dbi dbi = 0;
};

void BM_CacheUpdate_Raw(benchmark::State& state)
{
    HitFixture fixture;
    // The keys one write run changes: the bookkeeping before and after a run over the cached blocks.
    const boost::filesystem::path meta = fixture.folder / "cache" / "meta";
    fixture.Stop();
    const KeyValues before = Env(meta, false).Read();
    fixture.Start();
    fixture.Put(1);
    fixture.Stop();
    const KeyValues after = Env(meta, false).Read();
    KeyValues changed;
    std::vector<std::string> removed;
    for (const auto& [k, v] : after)
    {
        auto old = before.find(k);
        if (old == before.end() || old->second != v)
            changed.emplace(k, v);
    }
    for (const auto& [k, v] : before)
        if (after.count(k) == 0)
            removed.push_back(k);
    // A copy of the environment after the run, so that the transaction meets a tree of the same size.
    const Env copy(fixture.folder / "raw-meta", true);
    copy.Write(after, {});
    KeyValues restore;
    for (const std::string& k : removed)
        restore.emplace(k, before.at(k));

    const int fd = ::open(fixture.path.c_str(), O_WRONLY);
    const uint64_t dataOffset = CacheFileHeader::DataOffset(PAGE);
    uint8_t round = 1;
    for (auto _ : state)
    {
        // The bytes of the measured side's put, where they are.
        state.PauseTiming();
        const PutRequest put = fixture.MakePut(++round);
        state.ResumeTiming();
        for (uint32_t id = 0; id < fixture.blocks; ++id)
        {
            const BasicMutableBuffer raw = put.blocks[id].buffer.GetRawBuffer();
            benchmark::DoNotOptimize(
                ::pwrite(fd, raw.Data(), raw.Size(), static_cast<off_t>(dataOffset + uint64_t(id) * PAGE)));
        }
        copy.Write(changed, removed);
        state.PauseTiming();
        if (!restore.empty())
            copy.Write(restore, {});
        state.ResumeTiming();
    }
    ::close(fd);
    state.counters["keys"] = static_cast<double>(changed.size() + removed.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture.blocks * BLOCK));
}

} // namespace

BENCHMARK(BM_CacheRetrieveHit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheRetrieveHit_Raw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheUpdate_Raw)->Unit(benchmark::kMillisecond)->UseRealTime();
