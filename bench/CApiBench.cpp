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
    FsEntry GetEntry(const path&, GetFlags::Type) override { No(); }
    FsEntry GetEntryById(const FileContext&) override { No(); }
    FileHandle Create(const path&, const LockingOptions&) override { No(); }
    FileHandle Open(const path&, DesiredAccess::Type, const LockingOptions&, bool) override { No(); }
    size_t Read(const FileContext&, BasicMutableBuffer*, uint64_t) override { No(); }
    void Write(const FileContext&, MemRange, uint64_t) override { No(); }
    void Close(const FileHandle&) override {}
    FileHandle CreateLink(const path&, const path&) override { No(); }
    path ReadLink(const path&) override { No(); }
    FileHandle CreateHardLink(const path&, const path&) override { No(); }
    void SetEndOfFile(const path&, uint64_t) override { No(); }
    void SetEndOfFileById(const FileContext&, uint64_t) override { No(); }
    DeleteOutcome Delete(const path&) override { No(); }
    void ValidateDelete(const path&, const FileId&) override { No(); }
    MoveOutcome Move(const path&, const path&, bool) override { No(); }
    FileHandle CreateDir(const path&) override { No(); }
    DeleteOutcome DeleteDir(const path&) override { No(); }
    std::vector<FsEntry> ReadDir(const path&) override { No(); }
    ReadDirResult ReadDirPartial(const path&, Tuple, uint64_t) override { No(); }
    bool IsDirEmpty(const path&) override { No(); }
    bool FileExists(const path&) override { return true; }
    bool DirExists(const path&) override { return false; }
    ListAttrResult ListAttributes(const path&) override { No(); }
    ListAttrResult ListAttributesById(const FileContext&) override { No(); }
    GetAttrOutcome GetAttribute(const path&, const GetAttrParams&, MutableBuffer*) override { No(); }
    SetAttrResult SetAttribute(const path&, const SetAttrParams&, MemRange) override { No(); }
    void ValidateRemoveAttribute(const path&) override { No(); }
    RemoveAttrOutcome RemoveAttribute(const path&, const std::string&) override { No(); }
    FsSize GetSize() override { return {}; }
    FsLimits GetLimits() override { No(); }
    FileSystemParams GetParams() override { return {}; }
    FsStats GetStatistics() override { return {}; }
    void FlushAll() override { No(); }
    void Flush(const FileHandle&) override {}
    PinningOutcome Pin(const path&) override { No(); }
    PinningOutcome Unpin(const path&) override { No(); }
    bool IsPinned(const path&) override { No(); }
    std::vector<FileId> GetPinnedRootIds() override { No(); }
    PreHydrationOutcome PreHydrate(const path&) override { No(); }
    void SyncAll() override {}
    void Sync(const VecFileIds&) override { No(); }
    void SyncFolder(const FileId&, SyncDirection) override { No(); }
    bool LockByteRange(const LockFileParams&) override { return true; }
    void UnlockByteRange(const UnlockFileParams&) override {}
    void SetUpdateTime(const path&, uint64_t) override { No(); }
    void SetUpdateTimeById(const FileContext&, uint64_t) override { No(); }
    void SetUnixOwner(const path&, const UnixPermissions::Owner&) override { No(); }
    void SetUnixMode(const path&, uint32_t) override { No(); }
    void SetUnixModeById(const LinkId&, const INodeId&, uint32_t) override { No(); }
    void SuspendSync() override { No(); }
    void ResumeSync() override { No(); }
    FileSystemPerformance GetPerformance() override { No(); }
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
