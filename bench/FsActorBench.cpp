// The file system actor (V11, the client metadata store in memory, the data-path double of the file store
// with the bytes in memory), called from outside as the facade calls it, beside the same work without the
// actor's request road:
//   BM_FsActorGetEntry   GetEntry of "a/b/c/file" (four components, the path cache warm) by ExternCall,
//                        against the same lookups run on the actor's own coroutine (no message, no reply)
//   BM_FsActorRead       a read of 4 KiB or 1 MiB through the actor, against the double's Get called
//   BM_FsActorWrite      (and a write against its Put) with the same arguments, without the actor
//   BM_FsActorReadDir    the whole listing of a directory of 10 000 files, against the namespace manager's
//                        QueryDirBulk of the same directory run on the actor's coroutine

#include <benchmark/benchmark.h>

#include <limits>
#include <string>

#include "BenchSupport.h"
#include "Common/Buffers/MutableBuffer.h"
#include "FileSystemClient/ActorStack.h"

namespace
{
using namespace ClientTest;
using P = FileSystem::path;

constexpr const char* DEEP = "a/b/c/file";

struct Fixture
{
    Fixture() : stack(StackOptions{.version = VolmarkV11}) {}

    FileHandle Make(const std::string& p, size_t size)
    {
        const FileHandle h = stack.Call(&FileSystem::Create, P(p), FileSystem::LockingOptions());
        const std::string bytes(size, 'x');
        stack.Call(&FileSystem::Write, FileContext(h), MemRange(bytes.data(), bytes.size()), uint64_t(0));
        return h;
    }
    void MakeDeep()
    {
        for (const char* d : {"a", "a/b", "a/b/c"})
            stack.Call(&FileSystem::CreateDir, P(d));
        Make(DEEP, 4096);
        stack.Call(&FileSystem::GetEntry, P(DEEP), FileSystem::GetFlags::None);
    }
    SecureString KeyOf(const FileHandle& h)
    {
        SecureString key;
        stack.OnActor([&] { key = stack.actor->EntryKeyOf(h.linkId); });
        return key;
    }

    ActorStack stack;
};
} // namespace

static void BM_FsActorGetEntry(benchmark::State& state)
{
    Fixture f;
    f.MakeDeep();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.stack.Call(&FileSystem::GetEntry, P(DEEP), FileSystem::GetFlags::None));
}
BENCHMARK(BM_FsActorGetEntry)->UseRealTime();

static void BM_FsActorGetEntry_Raw(benchmark::State& state)
{
    Fixture f;
    f.MakeDeep();
    f.stack.OnActor(
        [&]
        {
            for (auto _ : state)
                benchmark::DoNotOptimize(f.stack.actor->GetEntry(P(DEEP), FileSystem::GetFlags::None));
        });
}
BENCHMARK(BM_FsActorGetEntry_Raw)->UseRealTime();

static void BM_FsActorRead(benchmark::State& state)
{
    Fixture f;
    const size_t size = static_cast<size_t>(state.range(0));
    const FileHandle h = f.Make("f", size);
    MutableBuffer buffer(size);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            f.stack.Call(&FileSystem::Read, FileContext(h), static_cast<BasicMutableBuffer*>(&buffer), uint64_t(0)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_FsActorRead)->Arg(4096)->Arg(1 << 20)->UseRealTime();

static void BM_FsActorRead_Raw(benchmark::State& state)
{
    Fixture f;
    const size_t size = static_cast<size_t>(state.range(0));
    const FileHandle h = f.Make("f", size);
    const SecureString key = f.KeyOf(h);
    MutableBuffer buffer(size);
    for (auto _ : state)
        benchmark::DoNotOptimize(ExternCall(MessagePriority::Normal, f.stack.fileStore, &FileStore::FileStoreBase::Get,
                                            h.fileId, static_cast<BasicMutableBuffer*>(&buffer), uint64_t(0), key,
                                            FileStore::RequestOptions()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_FsActorRead_Raw)->Arg(4096)->Arg(1 << 20)->UseRealTime();

static void BM_FsActorWrite(benchmark::State& state)
{
    Fixture f;
    const size_t size = static_cast<size_t>(state.range(0));
    const FileHandle h = f.Make("f", 0);
    const std::string bytes(size, 'w');
    for (auto _ : state)
        f.stack.Call(&FileSystem::Write, FileContext(h), MemRange(bytes.data(), bytes.size()), uint64_t(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_FsActorWrite)->Arg(4096)->Arg(1 << 20)->UseRealTime();

static void BM_FsActorWrite_Raw(benchmark::State& state)
{
    Fixture f;
    const size_t size = static_cast<size_t>(state.range(0));
    const FileHandle h = f.Make("f", 0);
    const SecureString key = f.KeyOf(h);
    const std::string bytes(size, 'w');
    for (auto _ : state)
        benchmark::DoNotOptimize(ExternCall(MessagePriority::Normal, f.stack.fileStore, &FileStore::FileStoreBase::Put,
                                            h.fileId, MemRange(bytes.data(), bytes.size()), uint64_t(0), key,
                                            FileStore::RequestOptions()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_FsActorWrite_Raw)->Arg(4096)->Arg(1 << 20)->UseRealTime();

namespace
{
// A directory of `count` files, shared by the two listing benchmarks.
Fixture& ListingFixture(size_t count)
{
    static Fixture* fixture = [count]
    {
        auto* made = new Fixture();
        made->stack.Call(&FileSystem::CreateDir, P("many"));
        for (size_t i = 0; i < count; ++i)
            made->stack.Call(&FileSystem::Close, made->stack.Call(&FileSystem::Create, P("many/f" + std::to_string(i)),
                                                                  FileSystem::LockingOptions()));
        Bench::AtEnd([made] { delete made; });
        return made;
    }();
    return *fixture;
}
} // namespace

static void BM_FsActorReadDir(benchmark::State& state)
{
    const size_t count = Bench::Scaled(10000, 200);
    Fixture& f = ListingFixture(count);
    for (auto _ : state)
    {
        const std::vector<FsEntry> entries = f.stack.Call(&FileSystem::ReadDir, P("many"));
        if (entries.size() != count)
            state.SkipWithError("the listing lost entries");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_FsActorReadDir)->UseRealTime();

static void BM_FsActorReadDir_Raw(benchmark::State& state)
{
    const size_t count = Bench::Scaled(10000, 200);
    Fixture& f = ListingFixture(count);
    f.stack.OnActor(
        [&]
        {
            const LinkId dir = f.stack.actor->Paths().GetEntry(P("many"), 0).linkId;
            for (auto _ : state)
            {
                const ReadDirResult result =
                    f.stack.actor->Manager().QueryDirBulk(dir, Tuple(), std::numeric_limits<uint64_t>::max());
                if (result.entries.size() != count)
                    state.SkipWithError("the listing lost entries");
            }
        });
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_FsActorReadDir_Raw)->UseRealTime();
