// The frame of one exported call inside a linked volmark: handle test, weak link reference, remove lock,
// catch-all. BM_CApiFrame calls velor_file_exists over an engine that answers at once;
// BM_CApiFrame_Raw does the same reference and lock work by hand.

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

#include <Poco/Util/LayeredConfiguration.h>
#include <Poco/Util/MapConfiguration.h>

#include "Client/LinkToFileSystemParams.h"
#include "Common/Exception/CommonExceptions.h"
#include "FileSystem/Client/FileSystemClientBase.h"
#include "Sdk/Api/Handles.h"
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
    PreHydrationOutcome PreHydrate(const std::string&) override { No(); }
};

// The engine of this program's links: its file system answers at once. Linking our own
// CreateFileSystemClient keeps the library's "no engine in this build" one out of this binary.
AnsweringEngine* g_engine = nullptr;

class AnsweringClient : public FileSystemClientBase
{
public:
    void Start(const LinkToFileSystemParams&) override { g_engine = &engine; }
    void Stop() override {}
    FileSystem* GetFileSystem() override { return &engine; }
    FileSystemExtended* GetFileSystemExtended() override { return nullptr; }
    ExternalFiles* GetExternalFiles() override { return nullptr; }
    NodeInfo GetNodeInfo() override { return {}; }
    VolmarkParams GetVolmarkParams() const override { return {}; }

    AnsweringEngine engine;
};

std::shared_ptr<VelorNativeSdk::LinkContext> MakeLink()
{
    Poco::AutoPtr<Poco::Util::LayeredConfiguration> configuration(new Poco::Util::LayeredConfiguration);
    configuration->add(Poco::AutoPtr<Poco::Util::AbstractConfiguration>(new Poco::Util::MapConfiguration));
    auto link = std::make_shared<VelorNativeSdk::LinkContext>("id", "name", "bench", configuration);
    link->Link(LinkToFileSystemParams{});
    return link;
}

struct Fixture
{
    std::shared_ptr<VelorNativeSdk::LinkContext> link = MakeLink();
    velor_volmark handle{{}, link, "id", "name"};
};

Fixture& Shared()
{
    // Kept until the process ends: the link's client daemon is not torn down during static destruction.
    static Fixture* fixture = new Fixture;
    return *fixture;
}
} // namespace

std::unique_ptr<FileSystemClientBase> CreateFileSystemClient(const SystemContext&, const LinkToFileSystemParams&)
{
    return std::make_unique<AnsweringClient>();
}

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
            benchmark::DoNotOptimize(g_engine->FileExists("/a"));
            lock.Release();
        }
    }
}
BENCHMARK(BM_CApiFrame_Raw)->Threads(1)->Threads(8)->UseRealTime();
