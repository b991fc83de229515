// The frame of one exported call inside a linked volmark: handle test, weak link reference, remove lock,
// catch-all. BM_CApiFrame calls velor_file_exists over an engine that answers at once;
// BM_CApiFrame_Raw does the same reference and lock work by hand.

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

#include "Common/Exception/CommonExceptions.h"
#include "Sdk/Api/Handles.h"
#include "Sdk/Connect.h"
#include "Sdk/FileSystem.h"
#include "Sdk/LinkContext.h"
#include "velor.h"

namespace
{
class AnsweringEngine : public FileSystem
{
    [[noreturn]] static void No() { VELOR_THROW(NotImplementedException("This operation is not implemented.")); }

public:
    FsEntry GetEntry(const std::string&, GetFlags) override { No(); }
    FsEntry GetEntryById(const FileContext&) override { No(); }
    FileHandle Open(const std::string&, DesiredAccess::Type, const LockingOptions&, bool) override { No(); }
    FileHandle Create(const std::string&, const LockingOptions&) override { No(); }
    uint64_t Read(const FileContext&, BasicMutableBuffer*, uint64_t) override { No(); }
    void Write(const FileContext&, MemRange, uint64_t) override { No(); }
    void Flush(const FileHandle&) override {}
    void Close(const FileHandle&) override {}
    void SetEndOfFile(const std::string&, uint64_t) override { No(); }
    void SetEndOfFileById(const FileContext&, uint64_t) override { No(); }
    DeleteOutcome Delete(const std::string&) override { No(); }
    MoveOutcome Move(const std::string&, const std::string&, bool) override { No(); }
    FileHandle CreateDir(const std::string&) override { No(); }
    DeleteOutcome DeleteDir(const std::string&) override { No(); }
    std::vector<FsEntry> ReadDir(const std::string&) override { No(); }
    bool FileExists(const std::string&) override { return true; }
    bool DirExists(const std::string&) override { return false; }
    FileHandle CreateLink(const std::string&, const std::string&) override { No(); }
    std::string ReadLink(const std::string&) override { No(); }
    FsSize GetSize() override { return {}; }
    FsStats GetStatistics() override { return {}; }
    FileSystemParams GetParams() override { return {}; }
    void SyncAll() override {}
    bool LockByteRange(const LockFileParams&) override { return true; }
    void UnlockByteRange(const UnlockFileParams&) override {}
};

class BenchLink : public VelorNativeSdk::LinkContext
{
public:
    BenchLink() : LinkContext("id", "name"), fileSystem(&engine) {}
    Status GetStatus() const override { return {}; }
    void TearDown() override {}
    VelorNativeSdk::FileSystem* GetFileSystem() override { return &fileSystem; }
    VelorNativeSdk::Connect& GetConnect() override { throw std::runtime_error("no connect"); }

    AnsweringEngine engine;
    VelorNativeSdk::FileSystem fileSystem;
};

struct Fixture
{
    std::shared_ptr<BenchLink> link = std::make_shared<BenchLink>();
    velor_volmark handle{{}, link, "id", "name"};
};

Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}
} // namespace

static void BM_CApiFrame(benchmark::State& state)
{
    auto& fixture = Shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(velor_file_exists(&fixture.handle, "/a"));
}
BENCHMARK(BM_CApiFrame)->Threads(1)->Threads(8)->UseRealTime();

static void BM_CApiFrame_Raw(benchmark::State& state)
{
    auto& fixture = Shared();
    for (auto _ : state)
    {
        auto link = fixture.handle.link.lock();
        auto& lock = link->GetRemoveLock();
        if (lock.TryAcquire())
        {
            benchmark::DoNotOptimize(static_cast<BenchLink*>(link.get())->engine.FileExists("/a"));
            lock.Release();
        }
    }
}
BENCHMARK(BM_CApiFrame_Raw)->Threads(1)->Threads(8)->UseRealTime();
