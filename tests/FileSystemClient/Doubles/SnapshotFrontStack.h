#pragma once
// The snapshot-mode front "FileSystem" of one volmark, served by the recording doubles: the metadata store
// RecordingKeyStore ("GlobalKeystore", listing snapshot 3 and, unless told otherwise, the served snapshot
// 5), a configuration manager double ("ClientConfigManager") and, as the inner actor, RecordingInner, which
// answers GetEntry and Read through CannedFileSystem when asked to. Every call the doubles see goes to
// `log`. Requests go through Call (ExternCall from the test thread).

#include <memory>
#include <optional>
#include <string>

#include "Actors/ActorSystem.h"
#include "Actors/ExternCall.h"
#include "FileSystem/Client/SnapshotModeFileSystemActor.h"
#include "FileSystemClient/Doubles/SnapshotDoubles.h"
#include "TestSupport/ConfigManagerDouble.h"
#include "TestSupport/ServingActor.h"

namespace ClientTest
{
// Answers a few FileSystem calls so that a forward's arguments and answer can be seen.
class CannedFileSystem : public NotImplementedFileSystemOf<FileSystem>
{
public:
    FsEntry GetEntry(const path& p, GetFlags::Type flags) override
    {
        FsEntry entry;
        entry.name = p.string();
        entry.size = flags;
        entry.snapshotId = 5;
        return entry;
    }
    size_t Read(const FileContext& context, BasicMutableBuffer* destination, uint64_t offset) override
    {
        const std::string text = "read " + std::to_string(context.snapshotId) + "@" + std::to_string(offset);
        std::copy(text.begin(), text.end(), destination->MutableData());
        return text.size();
    }
    void SyncAll() override {}
};

class TestFront : public SnapshotModeFileSystemActor
{
public:
    TestFront(const FileSystemContext& context, const FileSystemParams& params, EventLog* log, FileSystem* canned)
        : SnapshotModeFileSystemActor(context, params, {}, {}), m_log(log), m_canned(canned)
    {
    }
    Actor* BuildInnerActor(const Config::SettingList& settings) const override
    {
        return inner = new RecordingInner(m_log, settings, m_canned);
    }
    mutable RecordingInner* inner = nullptr;

private:
    EventLog* m_log;
    FileSystem* m_canned;
};

struct FrontOptions
{
    SnapshotMode mode = SnapshotMode::SingleSnapshot;
    VolmarkVersion version = VolmarkV11;
    // The served snapshot 5 as the store lists it at start; nothing: not listed.
    std::optional<SnapshotObservable::SnapshotEntry> served = Snapshot(5, SnapshotState::Valid, true);
    bool canned = false;
};

class FrontStack
{
public:
    explicit FrontStack(FrontOptions options) : keyStore(&log)
    {
        std::vector<SnapshotObservable::SnapshotEntry> entries{Snapshot(3, SnapshotState::Valid, true)};
        if (options.served)
            entries.push_back(*options.served);
        keyStore.SetSnapshots(entries);
        store = system.CreateActorOf(
            "GlobalKeystore",
            [&]
            {
                return new ServingActor<MetaStoreProcControl, MetaStoreCacheControl, SnapshotObservable, StaleMetadata,
                                        SynchronizerControl, TupleKeyStore>(&keyStore, &keyStore, &keyStore, &keyStore,
                                                                            &keyStore, &keyStore);
            });
        config = system.CreateActorOf("ClientConfigManager", [&] { return configManager = new ConfigManagerDouble(); });
        configManager->SetTarget("FileSystem", {Config::Setting("FileSystem.IoTimeout", uint32_t(30))});
        host = std::make_shared<RecordingHost>(&log);
        FileSystemContext context;
        context.keyStore = store;
        context.keyStoreSynchronizer = store;
        context.hostOS = host;
        context.snapshotMode = options.mode;
        context.snapshotId = options.mode == SnapshotMode::SingleSnapshot ? 5 : 0xFFFFFFFF;
        FileSystemParams params;
        params.version = options.version;
        front = system.CreateActorOf(
            "FileSystem",
            [&] { return actor = new TestFront(context, params, &log, options.canned ? &canned : nullptr); });
    }
    ~FrontStack() { Stop(); }

    void Stop()
    {
        if (front)
            system.StopActor(front, 60);
        front.reset();
    }
    template <class Method, class... Args> auto Call(Method method, Args&&... args)
    {
        return ExternCall(MessagePriority::Normal, front, method, std::forward<Args>(args)...);
    }
    // A round trip through the front: whatever was posted to it before has been handled.
    void Settle() { (void)Call(&FileSystem::LockByteRange, LockFileParams{}); }

    EventLog log;
    RecordingKeyStore keyStore;
    CannedFileSystem canned;
    ActorSystem system;
    ConfigManagerDouble* configManager = nullptr;
    std::shared_ptr<RecordingHost> host;
    std::shared_ptr<ActorRefBase> store, config, front;
    TestFront* actor = nullptr;
};

} // namespace ClientTest
