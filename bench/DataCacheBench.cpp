// The "DataCache" stage's hot paths beside their references.
//
//   BM_CacheRetrieveHit      a get of 64 cached 1 MiB blocks through the data cache actor over a disk
//                            cache (pages loaded from the cache file, checked against their checksum)
//   BM_CacheRetrieveHit_Raw  pread of the same pages at the same offsets of the same file on 8 threads
//
// Smoke runs use 8 blocks (see BenchSupport.h).

#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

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

struct HitFixture
{
    const uint32_t blocks = static_cast<uint32_t>(Bench::Scaled(64, 8));
    boost::filesystem::path folder = boost::filesystem::temp_directory_path() /
                                     ("velor-bench-datacache-" + std::to_string(static_cast<long>(::getpid())));
    const FileId file = FileId(Version(NodeId{4}, 1));
    BlockBufferAllocator allocator{BLOCK};
    ActorSystem system;
    ActorRef backend = system.CreateActorOf("LogStore", [] { return new NoBackend(); });
    ActorRef adapter;
    std::vector<uint64_t> offsets;
    std::string path;

    HitFixture()
    {
        boost::filesystem::remove_all(folder);
        boost::filesystem::create_directories(folder);
        VelorRootPath root;
        root.SetBasePath(folder.string());
        adapter =
            system.CreateActorOf(CacheAdapter::ACTOR_NAME,
                                 [this, root]
                                 {
                                     CacheAdapterParams params;
                                     params.backend = backend;
                                     params.factory = std::make_unique<CacheFactory>(root, nullptr, "");
                                     // Twice the blocks and 64 more, in whole MiB.
                                     params.overrides = {Config::Setting(
                                         "DataCache.Size", static_cast<uint32_t>((blocks + 64) * PAGE * 2 >> 20) + 1)};
                                     params.allocator = &allocator;
                                     return new CacheAdapter(std::move(params));
                                 });
        ExternCall(MessagePriority::Normal, adapter, &CacheControl::Start, std::shared_ptr<ActorRefBase>(),
                   std::weak_ptr<ActorRefBase>());
        PutRequest put;
        put.fileId = file;
        std::string data(BLOCK, '\0');
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i * 131 + 17);
        for (uint32_t id = 0; id < blocks; ++id)
        {
            Block block(id, BlockBuffer(ToMemRange(data), MemRange(), &allocator));
            block.SetAuxData(AuxData{{"tag", "0123456789abcdef"}});
            SetMetadataOperation(&block, FileMetadataOperation::BuildNew());
            put.blocks.push_back(std::move(block));
        }
        ExternCall(MessagePriority::Normal, adapter, &BlockStoreBase::Put, &put);
        path = (folder / "cache" / "store").string();
    }
    ~HitFixture()
    {
        system.Destroy(60);
        boost::filesystem::remove_all(folder);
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

} // namespace

BENCHMARK(BM_CacheRetrieveHit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheRetrieveHit_Raw)->Unit(benchmark::kMillisecond)->UseRealTime();
