// The file system facade's read path: BM_FacadeRead1M reads 1 MiB through the facade (state check, time-out
// watch on, counters, guarded call) and the actor runtime from a file system actor that keeps the file in
// memory and copies it once into the caller's buffer; BM_FacadeRead1M_Raw copies the same bytes into the
// same buffer with memcpy. Tracing and profiling are off.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>

#include "Actors/ActorSystem.h"
#include "FileSystem/Client/FileSystemAspects.h"
#include "TestSupport/FacadeAssembly.h"
#include "TestSupport/NotImplementedFileSystem.h"
#include "TestSupport/ServingActor.h"

namespace
{
constexpr size_t MIB = 1 << 20;

// One file in memory; a read is one copy into the caller's buffer.
class MemoryFile : public NotImplementedFileSystemOf<>, public NotImplementedFileSystemControlOf<>
{
public:
    MemoryFile() : data(MIB)
    {
        std::mt19937_64 random(7);
        for (char& c : data)
            c = static_cast<char>(random());
    }
    size_t Read(const FileContext&, BasicMutableBuffer* destination, uint64_t offset) override
    {
        if (offset >= data.size())
            return 0;
        const size_t count = std::min(destination->Size(), data.size() - static_cast<size_t>(offset));
        std::memcpy(destination->MutableData(), data.data() + offset, count);
        return count;
    }
    MountOptions GetMountOptions() const override
    {
        // The I/O time-out's default (150 s): the watch runs as it does in a linked volmark.
        MountOptions options;
        options.ioTimeoutMs = 150'000;
        return options;
    }

    std::vector<char> data;
};

struct FacadeFixture
{
    FacadeFixture()
    {
        actor = system.CreateActorOf("FileSystem",
                                     [this] { return new ServingActor<FileSystem, FileSystemControl>(&file, &file); });
        facade = CreateAspects(actor, nullptr, AspectsOptions{});
    }
    ~FacadeFixture() { StopFileSystemActor(system, facade, actor); }

    MemoryFile file;
    ActorSystem system;
    ActorRef actor;
    std::unique_ptr<FileSystemAspects> facade;
    std::vector<char> destination = std::vector<char>(MIB);
};
} // namespace

static void BM_FacadeRead1M(benchmark::State& state)
{
    FacadeFixture f;
    BasicMutableBuffer buffer(f.destination.data(), f.destination.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(f.facade->Read(FileContext(), &buffer, 0));
    if (std::memcmp(f.destination.data(), f.file.data.data(), MIB) != 0)
        state.SkipWithError("the bytes read differ from the file");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MIB));
}
BENCHMARK(BM_FacadeRead1M)->UseRealTime();

static void BM_FacadeRead1M_Raw(benchmark::State& state)
{
    MemoryFile file;
    std::vector<char> destination(MIB);
    for (auto _ : state)
    {
        std::memcpy(destination.data(), file.data.data(), MIB);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MIB));
}
BENCHMARK(BM_FacadeRead1M_Raw)->UseRealTime();
