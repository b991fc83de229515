// The file system actor's hot paths, each beside the work it stands for:
//   BM_SortDirEntries         100k listing entries put in name order, against std::sort of the same names
//                             as plain strings
//   BM_SnapshotFrontGetEntry  the entry of a path through the snapshot-mode front (the served snapshot
//                             synchronised) to an inner actor that answers at once, against the same call
//                             on that inner actor
//   BM_FsActorRead4K          4 KiB read through the real file system actor (V11, the client metadata store
//                             in memory, the data-path double of the file store with the bytes in memory),
//                             against the same 4 KiB asked of the double's Get
// Each request is sent from the benchmark thread and waited for, as a host's request is.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Common/Buffers/MutableBuffer.h"
#include "FileSystem/Client/Helpers/DirEntryListing.h"
#include "FileSystemClient/ActorStack.h"
#include "FileSystemClient/Doubles/SnapshotFrontStack.h"

namespace
{
using namespace ClientTest;

constexpr size_t PAGE = 4096;

// Names of a large directory: a common stem, mixed case, numbers and extensions, in no order.
std::vector<std::string> ListingNames(size_t count)
{
    std::mt19937_64 random(42);
    const std::vector<std::string> extensions = {".txt", ".jpg", ".DOCX", "", ".tar.gz", ".indd"};
    std::vector<std::string> names;
    names.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        std::string name = (random() % 2 ? "Report " : "photo_") + std::to_string(random() % 1000000);
        name += extensions[random() % extensions.size()];
        names.push_back(std::move(name));
    }
    return names;
}

size_t ListingSize()
{
    return Bench::Scaled(100000, 1000);
}
} // namespace

static void BM_SortDirEntries(benchmark::State& state)
{
    std::vector<FsEntry> unsorted;
    for (std::string& name : ListingNames(ListingSize()))
    {
        FsEntry entry;
        entry.name = std::move(name);
        entry.type = FsEntry::File;
        unsorted.push_back(std::move(entry));
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<FsEntry> entries = unsorted;
        state.ResumeTiming();
        FileSystemHelpers::SortDirEntries(&entries);
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * unsorted.size()));
}
BENCHMARK(BM_SortDirEntries)->Unit(benchmark::kMillisecond);

static void BM_SortDirEntries_Raw(benchmark::State& state)
{
    const std::vector<std::string> unsorted = ListingNames(ListingSize());
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<std::string> names = unsorted;
        state.ResumeTiming();
        std::sort(names.begin(), names.end());
        benchmark::DoNotOptimize(names.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * unsorted.size()));
}
BENCHMARK(BM_SortDirEntries_Raw)->Unit(benchmark::kMillisecond);

namespace
{
// The front over synchronised snapshot 5, its inner actor answering GetEntry; the journal is emptied now
// and then so that it does not grow without end.
struct FrontFixture
{
    FrontFixture() : stack(Options())
    {
        stack.Settle();
        if (!stack.actor->inner)
            throw std::runtime_error("the front made no inner actor");
        inner = stack.actor->inner->GetSelf();
    }
    static FrontOptions Options()
    {
        FrontOptions options;
        options.canned = true;
        return options;
    }
    FrontStack stack;
    std::shared_ptr<ActorRefBase> inner;
};

void RunGetEntry(benchmark::State& state, FrontFixture& f, const std::shared_ptr<ActorRefBase>& target)
{
    const FileSystem::path p("Dir/A.txt");
    uint64_t i = 0;
    const Bench::ProcessCpuTime cpu;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(
            ExternCall(MessagePriority::Normal, target, &FileSystem::GetEntry, p, FileSystem::GetFlags::Type(0)));
        if (++i % 4096 == 0)
            f.stack.log.Clear();
    }
    cpu.Report(state);
}
} // namespace

static void BM_SnapshotFrontGetEntry(benchmark::State& state)
{
    FrontFixture f;
    RunGetEntry(state, f, f.stack.front);
}
BENCHMARK(BM_SnapshotFrontGetEntry)->UseRealTime();

static void BM_SnapshotFrontGetEntry_Raw(benchmark::State& state)
{
    FrontFixture f;
    RunGetEntry(state, f, f.inner);
}
BENCHMARK(BM_SnapshotFrontGetEntry_Raw)->UseRealTime();

namespace
{
// One file of 64 KiB through the actor; reads walk its pages.
struct ReadFixture
{
    ReadFixture() : stack(StackOptions{.version = VolmarkV11})
    {
        const FileHandle handle =
            stack.Call(&FileSystem::Create, FileSystem::path("file"), FileSystem::LockingOptions());
        const std::string bytes(16 * PAGE, 'r');
        stack.Call(&FileSystem::Write, FileContext(handle), MemRange(bytes.data(), bytes.size()), uint64_t(0));
        stack.Call(&FileSystem::Close, handle);
        entry = stack.Call(&FileSystem::GetEntry, FileSystem::path("file"), FileSystem::GetFlags::None);
    }
    ActorStack stack;
    FsEntry entry;
};
} // namespace

static void BM_FsActorRead4K(benchmark::State& state)
{
    ReadFixture f;
    const FileContext context(f.entry.linkId, f.entry.id);
    MutableBuffer buffer(PAGE);
    uint64_t page = 0;
    const Bench::ProcessCpuTime cpu;
    for (auto _ : state)
    {
        const size_t n =
            f.stack.Call(&FileSystem::Read, context, static_cast<BasicMutableBuffer*>(&buffer), (page++ % 16) * PAGE);
        if (n != PAGE)
            state.SkipWithError("short read");
    }
    cpu.Report(state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PAGE));
}
BENCHMARK(BM_FsActorRead4K)->UseRealTime();

static void BM_FsActorRead4K_Raw(benchmark::State& state)
{
    ReadFixture f;
    MutableBuffer buffer(PAGE);
    uint64_t page = 0;
    const Bench::ProcessCpuTime cpu;
    for (auto _ : state)
    {
        const MemRange got = ExternCall(MessagePriority::Normal, f.stack.fileStore, &FileStore::FileStoreBase::Get,
                                        f.entry.id, static_cast<BasicMutableBuffer*>(&buffer), (page++ % 16) * PAGE,
                                        SecureString(), FileStore::RequestOptions());
        if (got.Size() != PAGE)
            state.SkipWithError("short read");
    }
    cpu.Report(state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PAGE));
}
BENCHMARK(BM_FsActorRead4K_Raw)->UseRealTime();
