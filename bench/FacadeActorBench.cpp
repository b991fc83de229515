// The file system facade over the real file system actor (V11, the client metadata store in memory, the
// data-path double of the file store with the bytes in memory; audit events off), beside the store work
// the same call stands for:
//   BM_FacadeGetEntry   the entry of "a/b/file" (three components, the path cache warm), against the same
//                       records read from the in-memory store under the metadata store without actors: the
//                       file's forward record under its directory, its metadata records (what the double
//                       looks up for the size and times) and its attribute range (mode and owner; empty
//                       while they are the defaults)
//   BM_FacadeSmallFile  a file created, 4 KiB written, closed, against one commit of the records a create
//                       and a 4 KiB write leave in that store (read from a sample file) into a fresh
//                       in-memory store, plus a 4 KiB copy into the double's buffer of the file

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "FileSystemClient/FacadeStack.h"
#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/MemKeyStore/MemKeyStore.h"
#include "MetaStore/Common/BoxedRange.h"
#include "Metadata/KvHelpers/NodeKvHelper.h"
#include "Metadata/KvHelpers/RangeKvHelper.h"

namespace
{
using namespace ClientTest;

constexpr size_t SMALL = 4096;

struct ActorFixture
{
    ActorFixture() : stack(StackOptions{.version = VolmarkV11}), fs(*stack.facade)
    {
        fs.OnAuditConfigChanged(AuditSettingChanges{false});
    }

    // Creates `p` with `bytes` and closes it; every change reaches the store.
    FsEntry Make(const std::string& p, const std::string& bytes)
    {
        const FileHandle handle = fs.Create(p, {});
        fs.Write(FileContext(handle), MemRange(bytes.data(), bytes.size()), 0);
        fs.Close(handle);
        fs.FlushAll();
        return fs.GetEntry(p, FileSystem::GetFlags::None);
    }

    // Every record of the store beneath the metadata store.
    std::map<std::string, std::string> Records() const
    {
        std::map<std::string, std::string> records;
        auto it = stack.stack.engine->GetIterator(TupleRange::EntireRange, nullptr);
        for (it->MoveFirst(); it->IsValid(); it->MoveNext())
            records.emplace(std::string(it->GetKey().Data(), it->GetKey().Size()),
                            std::string(it->GetValue().Data(), it->GetValue().Size()));
        return records;
    }

    FacadeStack stack;
    FileSystemAspects& fs;
};

size_t ReadRange(KeyStore& store, const KeyRange& range)
{
    size_t bytes = 0;
    auto it = store.GetIterator(range, nullptr);
    for (it->MoveFirst(); it->IsValid(); it->MoveNext())
        bytes += it->GetKey().Size() + it->GetValue().Size();
    return bytes;
}
} // namespace

static void BM_FacadeGetEntry(benchmark::State& state)
{
    ActorFixture f;
    f.fs.CreateDir("a");
    f.fs.CreateDir("a/b");
    f.Make("a/b/file", std::string(SMALL, 'x'));
    f.fs.GetEntry("a/b/file", FileSystem::GetFlags::None);
    const Bench::ProcessCpuTime cpu;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.fs.GetEntry("a/b/file", FileSystem::GetFlags::None));
    cpu.Report(state);
    if (f.fs.GetEntry("A/B/FILE", FileSystem::GetFlags::None).size != SMALL)
        state.SkipWithError("the entry lost its size");
}
BENCHMARK(BM_FacadeGetEntry)->UseRealTime();

static void BM_FacadeGetEntry_Raw(benchmark::State& state)
{
    ActorFixture f;
    f.fs.CreateDir("a");
    f.fs.CreateDir("a/b");
    const FsEntry file = f.Make("a/b/file", std::string(SMALL, 'x'));
    KeyStore& store = *f.stack.stack.engine;
    const std::unique_ptr<NodeKvHelper> kv = NodeKvHelper::CreateHelper(VolmarkV11);
    // The application's ranges as the store beneath holds them (in the application partition).
    const auto stored = [](const TupleRange& range) { return BoxedRange::MakeAppRange(range).MakeBoxed(); };
    const TupleRange forward = stored(NodeKvHelper::FwdBase::MakeKeyRange(f.fs.GetEntry("a/b", 0).linkId));
    const TupleRange metadata = stored(kv->Range().MetaKeyRange(file.id));
    const TupleRange attributes = stored(NodeKvHelper::AttrBase::MakeKeyRange(file.id));
    if (ReadRange(store, forward) == 0 || ReadRange(store, metadata) == 0)
        state.SkipWithError("the file's records are not in the store");
    for (auto _ : state)
    {
        size_t bytes = ReadRange(store, forward);
        bytes += ReadRange(store, metadata);
        bytes += ReadRange(store, attributes);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_FacadeGetEntry_Raw)->UseRealTime();

static void BM_FacadeSmallFile(benchmark::State& state)
{
    ActorFixture f;
    f.fs.CreateDir("d");
    const std::string bytes(SMALL, 's');
    uint64_t i = 0;
    for (auto _ : state)
    {
        const FileHandle handle = f.fs.Create("d/f" + std::to_string(i++), {});
        f.fs.Write(FileContext(handle), MemRange(bytes.data(), bytes.size()), 0);
        f.fs.Close(handle);
        if (i % 1024 != 0)
            continue;
        // The double keeps every file's bytes in memory: the files made so far go, untimed.
        state.PauseTiming();
        for (uint64_t k = i - 1024; k < i; ++k)
            f.fs.Delete("d/f" + std::to_string(k));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SMALL));
}
BENCHMARK(BM_FacadeSmallFile)->UseRealTime();

static void BM_FacadeSmallFile_Raw(benchmark::State& state)
{
    // The records a create and a 4 KiB write add or change, from the store before and after a sample.
    ActorFixture f;
    f.fs.CreateDir("d");
    f.fs.FlushAll();
    const std::map<std::string, std::string> before = f.Records();
    f.Make("d/sample", std::string(SMALL, 's'));
    std::vector<std::pair<std::string, std::string>> records;
    for (const auto& [key, value] : f.Records())
    {
        const auto old = before.find(key);
        if (old == before.end() || old->second != value)
            records.emplace_back(key, value);
    }
    if (records.empty())
        state.SkipWithError("the sample left no records");
    MemKeyStore store(std::make_shared<TupleComparator>());
    const std::string bytes(SMALL, 's');
    std::map<uint64_t, std::string> files;
    uint64_t i = 0;
    for (auto _ : state)
    {
        auto batch = store.CreateWriteBatch();
        for (const auto& [key, value] : records)
            batch->Put(MemRange(key.data(), key.size()), MemRange(value.data(), value.size()));
        store.CommitWrites(batch);
        std::string& file = files[i++];
        file.resize(SMALL);
        std::memcpy(file.data(), bytes.data(), SMALL);
    }
    state.counters["records"] = static_cast<double>(records.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SMALL));
}
BENCHMARK(BM_FacadeSmallFile_Raw)->UseRealTime();
