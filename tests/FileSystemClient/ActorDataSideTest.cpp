// The file system actor's data side: a flush of metadata and data waits for both stores whatever the first
// answers and reports the metadata store's failure first; the flush at stop, failing, is heard of at error
// level and the stop goes on. And the table of the actor's calls on its collaborators: each reaches its
// receiver, as a query, at the data priority (file data and the file store's metadata), at priority 0 (the
// key store face, the layout manager, the flush at stop), at the start's, or at the request's; the
// follow-ups it sends itself at the data priority without waiting for them.

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "ActorStack.h"
#include "Actors/ExternCall.h"
#include "Common/Buffers/MutableBuffer.h"
#include "Doubles/CallRecorder.h"
#include "Doubles/KeyStoreRelay.h"
#include "Metadata/KvHelpers/NodeKvHelper.h"
#include "Metadata/KvHelpers/StatsKvHelper.h"
#include "Platform/Termination.h"
#include "TestSupport/ConfigManagerDouble.h"
#include "TestSupport/GateActor.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ThrownMessage.h"

using namespace ClientTest;

namespace
{
bool Ready(std::future<void>& f)
{
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Stops the metadata store once the file system actor has started (a request has been served).
void StopMetadataStore(ActorStack& stack)
{
    stack.OnActor([] {});
    stack.system.StopActor(stack.metaStore, 60);
    stack.metaStore.reset();
}

TEST(ActorFlushTest, AFailedMetadataFlushStillWaitsForTheDataFlush)
{
    ActorStack stack;
    // The data flush is held until the test lets it go: the call must not answer before.
    stack.store->Arm({"flush-all", 1, DataPathStore::Action::Hold});
    StopMetadataStore(stack);
    std::future<void> flushed = ExternAsync(MessagePriority::Normal, stack.fs, &FileSystem::FlushAll);
    ASSERT_TRUE(stack.log.WaitFor("store held flush-all"));
    // Two round trips through the actor's mailbox: the metadata store's failure has arrived by then.
    stack.OnActor([] {});
    stack.OnActor([] {});
    EXPECT_FALSE(Ready(flushed)) << "answered before the data flush ended";
    ExternCall(MessagePriority::Normal, stack.fileStore, &DataPathControl::Release);
    EXPECT_NE(ThrownMessage([&] { flushed.get(); }), NOTHING_THROWN);
}

TEST(ActorFlushTest, ThePairedFlushReportsTheMetadataFailureFirst)
{
    std::string metadataFailure;
    {
        ActorStack stack;
        StopMetadataStore(stack);
        metadataFailure = ThrownMessage([&] { stack.Call(&FileSystem::FlushAll); });
    }
    ASSERT_NE(metadataFailure, NOTHING_THROWN);
    struct Row
    {
        bool metadataFails, dataFails;
        std::string thrown;
    };
    const std::vector<Row> rows = {
        {false, false, NOTHING_THROWN},
        {false, true, "injected flush-all failure"},
        {true, false, metadataFailure},
        {true, true, metadataFailure},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string("metadata fails ") + (row.metadataFails ? "yes" : "no") + ", data fails " +
                     (row.dataFails ? "yes" : "no"));
        ActorStack stack;
        if (row.dataFails)
            stack.store->Arm({"flush-all", 1, DataPathStore::Action::Fail});
        if (row.metadataFails)
            StopMetadataStore(stack);
        EXPECT_EQ(ThrownMessage([&] { stack.Call(&FileSystem::FlushAll); }), row.thrown);
        EXPECT_EQ(stack.log.Count("store flush-all"), 1u);
    }
}

// The metadata store stopped first: the file system actor's deregistrations cannot reach it, yet once both
// have stopped nothing keeps either (each held the other: the actor its store, the store its observer).
TEST(ActorFlushTest, ActorsStoppedInEitherOrderAreFreed)
{
    for (const bool metadataStoreFirst : {true, false})
    {
        SCOPED_TRACE(metadataStoreFirst ? "metadata store first" : "file system actor first");
        std::weak_ptr<ActorRefBase> fs, metaStore;
        {
            ActorStack stack;
            fs = stack.fs;
            metaStore = stack.metaStore;
            if (metadataStoreFirst)
                StopMetadataStore(stack);
            stack.Stop();
            stack.fs.reset();
            stack.metaStore.reset();
        }
        EXPECT_TRUE(fs.expired()) << "the file system actor is still held";
        EXPECT_TRUE(metaStore.expired()) << "the metadata store is still held";
    }
}

TEST(ActorFlushTest, AFailingFlushAtStopIsAnErrorAndTheStopGoesOn)
{
    ActorStack stack;
    LogCapture capture("FileSystem");
    StopMetadataStore(stack);
    stack.system.StopActor(stack.fs, 60);
    EXPECT_EQ(capture.Count("The flush at stop failed", LogLevel::Error), 1u) << capture.All();
    EXPECT_EQ(stack.log.Count("notifications stop"), 1u);
}
} // namespace

namespace
{
using P = FileSystem::path;

// The stack with every collaborator of the actor behind a recording relay: the metadata store's two faces
// (key store and synchronizer, one actor), the file store of the context (the same store is found by name
// as "FileStore" without a relay), the data cache, the log store, the server session, the user session,
// the identity service and the configuration manager.
struct CallStack
{
    CallBook book;
    QuietDataCache dataCache;
    QuietLogStore logStore;
    QuietSession session;
    QuietIdService idService;
    EventLog heartbeats;
    RecordingHeartbeat heartbeat{&heartbeats};
    std::unique_ptr<ActorStack> stack;

    explicit CallStack(FileSystemAccessMode accessMode = FileSystemAccessMode::ReadWrite)
    {
        StackOptions options;
        options.accessMode = accessMode;
        options.adjust = [this](ActorSystem& system, FileSystemContext& context)
        {
            auto relay = [&](const std::string& name, const std::string& receiver, std::shared_ptr<ActorRefBase> real)
            { return system.CreateActorOf(name, [&] { return new RecordingRelay<>(receiver, &book, real); }); };
            const std::shared_ptr<ActorRefBase> store = context.keyStore;
            context.keyStore = relay("KeyStoreRelay", "keystore", store);
            context.keyStoreSynchronizer = relay("SynchronizerRelay", "synchronizer", store);
            context.fileStore = relay("FileStoreRelay", "file store", context.fileStore);
            context.configManager =
                relay("ClientConfigManager", "config manager",
                      system.CreateActorOf("ConfigManagerDouble", [] { return new ConfigManagerDouble(); }));
            system.CreateActorOf(
                FileSystemActor::DATA_CACHE_ACTOR_NAME,
                [&]
                {
                    return new RecordingRelay<BlockStore::CacheControl, BlockStore::BlockStoreInvalidate>(
                        "DataCache", &book, nullptr, &dataCache, &dataCache);
                });
            system.CreateActorOf(
                FileSystemActor::LOG_STORE_ACTOR_NAME,
                [&]
                {
                    return new RecordingRelay<BlockStore::LogStoreControl, BlockStore::BlockStoreInvalidate>(
                        "LogStore", &book, nullptr, &logStore, &logStore);
                });
            system.CreateActorOf(
                FileSystemActor::SERVER_SESSION_ACTOR_NAME,
                [&] { return new RecordingRelay<Heartbeat>("ServerSession", &book, nullptr, &heartbeat); });
            context.userSession = system.CreateActorOf(
                "UserSession",
                [&]
                {
                    return new RecordingRelay<Auth::V6::SessionInfoProvider, Auth::UserSessionControl>(
                        "user session", &book, nullptr, &session, &session);
                });
            context.idService = system.CreateActorOf(
                Auth::IdService::ACTOR_NAME,
                [&] { return new RecordingRelay<Auth::IdService>("identity service", &book, nullptr, &idService); });
        };
        stack = std::make_unique<ActorStack>(options);
        stack->OnActor([] {});
    }
};

// What the priority of a call is, given the request's.
enum class At
{
    Request,
    Zero,      // fixed priority 0
    Data,      // fixed priority 5
    Lifecycle, // the start's or the stop's: their coroutines run at priority 0, whatever their messages' priority
};

// What makes the call: a request, the start or the stop.
enum class When
{
    Request,
    Start,
    Stop,
};

enum class Mode
{
    Await,     // the actor waits for the answer
    KeptQuery, // sent with the others of its request before any answer is awaited
    Dropped,   // sent to itself; the request does not wait for it
};

MessagePriority Expected(At at, MessagePriority request)
{
    switch (at)
    {
    case At::Request:
        return request;
    case At::Zero:
        return MessagePriority::Normal;
    case At::Data:
        return MessagePriority::High;
    case At::Lifecycle:
        return MessagePriority::Normal;
    }
    return request;
}

struct CallRow
{
    std::string operation;
    When when;
    // Runs on the actor at the request's priority (When::Request).
    std::function<void(TestFsActor&)> run;
    std::string receiver;
    // The call (its interface, operation and signature): CallOf(&Interface::Operation).
    std::type_index call;
    // The file store's own name of the call: the store tells its priority too.
    std::string storeOp;
    At at;
    Mode mode;
    // The access mode the actor starts in (then nothing is prepared: a read-only volmark takes no writes).
    FileSystemAccessMode accessMode = FileSystemAccessMode::ReadWrite;
};

// A file "f" with three bytes, a folder "d" with a file "d/g", an empty folder "s".
void Prepare(ActorStack& stack)
{
    const FileHandle f = stack.Call(&FileSystem::Create, P("f"), FileSystem::LockingOptions());
    stack.Call(&FileSystem::Write, FileContext(f), MemRange("abc", 3), uint64_t(0));
    stack.Call(&FileSystem::CreateDir, P("d"));
    stack.Call(&FileSystem::Create, P("d/g"), FileSystem::LockingOptions());
    stack.Call(&FileSystem::CreateDir, P("s"));
}

// The event by which a follow-up of the actor to itself is heard at a double.
std::string HeardAs(std::type_index call)
{
    if (call == CallOf(&FileSystemSelf::OnFsEntryDeleted))
        return "pin deleted";
    if (call == CallOf(&FileSystemSelf::OnFsEntryMoved))
        return "pin moved";
    if (call == CallOf(&FileSystemSelf::PinningRemoteUpdateHandler))
        return "pin invalidated";
    if (call == CallOf(&KeyStoreChangeProcessor::FireRemoteUpdate))
        return "notify";
    return "";
}

// A remote change of a file's metadata record, as the metadata store reports it.
std::shared_ptr<MetaStoreRemoteUpdate> MetadataPut(const FileId& file)
{
    auto update = std::make_shared<MetaStoreRemoteUpdate>();
    update->operation = KeyStoreOperation::Put;
    update->key = NodeKvHelper::MetaBase::MakeGlobalMetaKey(file);
    return update;
}

FsEntry Entry(TestFsActor& a, const std::string& p)
{
    return a.GetEntry(P(p), FileSystem::GetFlags::None);
}

// A change of the access mode setting, on the actor; the engine's end that it asks for is only recorded.
void ChangeAccessMode(TestFsActor& a, FileSystemAccessMode mode)
{
    const TerminationHandler previous = SetTerminationHandler([](const std::string&, bool) {});
    a.SetConfig({FsSetting("FileSystemAccessMode", static_cast<uint32_t>(mode))});
    SetTerminationHandler(previous);
    ResetTerminationRequest();
}

TEST(ActorCallTableTest, EachCallReachesItsReceiverInItsModeAtItsPriority)
{
    using ClientTest::CallOf;
    using std::type_index;
    using TKS = TupleKeyStore;
    using FSB = FileStore::FileStoreBase;
    using NMB = FileStore::FileNodeManagerBase;
    using NMI = FileStore::FileNodeManagerInternal;
    using BSI = BlockStore::BlockStoreInvalidate;
    using CC = BlockStore::CacheControl;
    using SC = SynchronizerControl;
    const auto read = [](TestFsActor& a)
    {
        MutableBuffer buffer(8);
        const FsEntry f = Entry(a, "f");
        a.Read(FileContext(f.linkId, f.id), &buffer, 0);
    };
    const auto syncAll = [](TestFsActor& a) { a.SyncAll(); };
    const auto invalidate = [](TestFsActor& a) { a.InvalidateCache({Entry(a, "f").id}); };
    const auto flushAll = [](TestFsActor& a) { a.FlushAll(); };
    const auto flushOne = [](TestFsActor& a)
    {
        const FsEntry f = Entry(a, "f");
        a.Flush(FileHandle{f.linkId, f.id});
    };
    const auto mount = [](TestFsActor& a) { a.AfterMount(MountOptions()); };
    const auto unmount = [](TestFsActor& a) { a.AfterUnmount(std::nullopt); };
    const auto syncFolder = [](FileSystem::SyncDirection way)
    { return [way](TestFsActor& a) { a.SyncFolder(Entry(a, "d").id, way); }; };
    const auto del = [](TestFsActor& a) { a.Delete(P("f")); };
    const auto toReadOnly = [](TestFsActor& a) { ChangeAccessMode(a, FileSystemAccessMode::ReadOnly); };
    const auto toReadWrite = [](TestFsActor& a) { ChangeAccessMode(a, FileSystemAccessMode::ReadWrite); };
    const auto move = [](TestFsActor& a) { a.Move(P("f"), P("d/f"), false); };
    const auto refreshDir = [](TestFsActor& a)
    {
        // The test store runs no remote stored procedures: the call is made, and refused.
        EXPECT_EQ(ThrownMessage([&] { a.RefreshDir(Entry(a, "d").id); }), "This operation is not implemented.");
    };
    const auto shareThenDelete = [](TestFsActor& a)
    {
        a.ShareGranted(Entry(a, "s").linkId.ToFileId(), boost::uuids::uuid{{1}});
        a.DeleteDir(P("s"));
    };
    const auto suspendResume = [](TestFsActor& a)
    {
        a.SuspendSync();
        a.ResumeSync();
    };
    const auto faceFlush = [](TestFsActor& a) { a.Flush(); };
    const auto create = [](TestFsActor& a) { a.Create(P("n"), FileSystem::LockingOptions()); };
    const auto fromTemplate = [](TestFsActor& a)
    {
        const FileMetadataTemplate made = a.MakeEntryTemplate(Entry(a, "f").linkId.ToFileId());
        a.Delete(P("f"));
        a.CreateEntryFromTemplate(made);
    };
    const auto write = [](TestFsActor& a)
    {
        const FsEntry f = Entry(a, "f");
        a.Write(FileContext(f.linkId, f.id), MemRange("xy", 2), 1);
    };
    const auto truncate = [](TestFsActor& a)
    {
        const FsEntry f = Entry(a, "f");
        a.SetEndOfFileById(FileContext(f.linkId, f.id), 1);
    };
    const auto commit = [](TestFsActor& a) { a.Commit(a.CreateWriteBatch()); };
    const auto iterate = [](TestFsActor& a)
    { (void)a.GetIterator(KeyRangeQuery(TupleRange::MakeEntireRange(Tuple()), 0xFFFFFFFF, QueryLimit())); };
    const auto valueOfKey = [](TestFsActor& a) { (void)a.GetValueFromKey(StatsKvHelperBase::CreateFsSizeKey()); };
    const auto syncFiles = [](TestFsActor& a) { a.Sync({Entry(a, "f").id}); };
    const auto uploadState = [](TestFsActor& a) { (void)a.GetRemoteUploadState(P("f")); };
    const auto staleDetected = [](TestFsActor& a) { a.OnStaleMetadataDetected(); };
    const auto staleCleared = [](TestFsActor& a) { a.OnStaleMetadataCleared(); };
    const auto nextFileId = [](TestFsActor& a) { a.RefreshNextFileId(NodeId(7)); };
    const auto remoteUpdate = [](TestFsActor& a) { a.OnRemoteUpdates({MetadataPut(Entry(a, "f").id)}); };
    const auto pinThenRemoteUpdate = [](TestFsActor& a)
    {
        a.Pin(P("f"));
        a.OnRemoteUpdates({MetadataPut(Entry(a, "f").id)});
    };
    const When R = When::Request;
    const When START = When::Start;
    const When STOP = When::Stop;
    const Mode AWAIT = Mode::Await;
    const Mode KEPT = Mode::KeptQuery;
    const std::vector<CallRow> rows = {
        // The metadata key store and the synchronizer.
        {"key store face: write batch", R, commit, "keystore", CallOf(&TKS::CreateWriteBatch), "", At::Zero, AWAIT},
        {"key store face: commit", R, commit, "keystore", CallOf(&TKS::Commit), "", At::Zero, AWAIT},
        {"key store face: iterator", R, iterate, "keystore", CallOf(&TKS::GetIterator), "", At::Zero, AWAIT},
        {"key store face: flush", R, faceFlush, "keystore", CallOf(&TKS::Flush), "", At::Zero, AWAIT},
        {"value under one key", R, valueOfKey, "keystore", CallOf(&TKS::GetIterator), "", At::Request, AWAIT},
        {"sync all: metadata flushes", R, syncAll, "keystore", CallOf(&TKS::Flush), "", At::Request, AWAIT},
        {"sync of files: metadata flushes", R, syncFiles, "keystore", CallOf(&TKS::Flush), "", At::Request, AWAIT},
        {"sync folder, push: metadata flushes", R, syncFolder(FileSystem::Push), "keystore", CallOf(&TKS::Flush), "",
         At::Request, AWAIT},
        {"flush all: metadata flush", R, flushAll, "keystore", CallOf(&TKS::Flush), "", At::Request, KEPT},
        {"flush of a handle: metadata flush", R, flushOne, "keystore", CallOf(&TKS::Flush), "", At::Request, KEPT},
        {"refresh of a folder: stored procedure", R, refreshDir, "keystore", CallOf(&MetaStoreBase::InvokeProc), "",
         At::Request, AWAIT},
        {"next file id: range refresh", R, nextFileId, "keystore", CallOf(&MetaStoreCacheControl::RefreshRange), "",
         At::Request, AWAIT},
        {"all metadata invalidated: pinned ranges refreshed", R, staleCleared, "keystore",
         CallOf(&MetaStoreCacheControl::RefreshRange), "", At::Request, AWAIT},
        {"start: stored procedures",
         START,
         {},
         "keystore",
         CallOf(&MetaStoreProcControl::RegisterReadOnlyProcedure),
         "",
         At::Lifecycle,
         AWAIT},
        {"start: remote-update observer",
         START,
         {},
         "keystore",
         CallOf(&MetaStoreObservable::RegisterObserver),
         "",
         At::Lifecycle,
         AWAIT},
        {"start: conflict strategy",
         START,
         {},
         "keystore",
         CallOf(&ConflictResolvable::RegisterResolutionStrategy),
         "",
         At::Lifecycle,
         AWAIT},
        {"start: request builders",
         START,
         {},
         "keystore",
         CallOf(&MetaStoreCacheControl::RegisterRequestBuilder),
         "",
         At::Lifecycle,
         AWAIT},
        {"start: prefetchers",
         START,
         {},
         "keystore",
         CallOf(&MetaStoreCacheControl::RegisterPrefetcher),
         "",
         At::Lifecycle,
         AWAIT},
        {"start: range refreshes",
         START,
         {},
         "keystore",
         CallOf(&MetaStoreCacheControl::RefreshRange),
         "",
         At::Lifecycle,
         AWAIT},
        {"start: pinned ranges",
         START,
         {},
         "keystore",
         CallOf(&MetaStoreCacheControl::PinRanges),
         "",
         At::Lifecycle,
         AWAIT},
        {"start: eviction observer",
         START,
         {},
         "keystore",
         CallOf(&MetaStoreEvictionControl::RegisterEvictionObserver),
         "",
         At::Lifecycle,
         AWAIT},
        {"start: drop-cache observer",
         START,
         {},
         "keystore",
         CallOf(&MetaStoreDropCacheNotifier::RegisterDropCacheObserver),
         "",
         At::Lifecycle,
         AWAIT},
        {"start: stale-metadata observer",
         START,
         {},
         "synchronizer",
         CallOf(&StaleMetadata::RegisterStaleMetaObserver),
         "",
         At::Lifecycle,
         AWAIT},
        {"stop: flush", STOP, nullptr, "keystore", CallOf(&TKS::Flush), "", At::Zero, AWAIT},
        {"stop: remote-update observer",
         STOP,
         {},
         "keystore",
         CallOf(&MetaStoreObservable::DeregisterObserver),
         "",
         At::Lifecycle,
         AWAIT},
        {"stop: conflict strategy",
         STOP,
         {},
         "keystore",
         CallOf(&ConflictResolvable::DeregisterResolutionStrategy),
         "",
         At::Lifecycle,
         AWAIT},
        {"stop: eviction observer",
         STOP,
         {},
         "keystore",
         CallOf(&MetaStoreEvictionControl::DeregisterEvictionObserver),
         "",
         At::Lifecycle,
         AWAIT},
        {"stop: drop-cache observer",
         STOP,
         {},
         "keystore",
         CallOf(&MetaStoreDropCacheNotifier::DeregisterDropCacheObserver),
         "",
         At::Lifecycle,
         AWAIT},
        {"stop: stale-metadata observer",
         STOP,
         {},
         "synchronizer",
         CallOf(&StaleMetadata::DeregisterStaleMetaObserver),
         "",
         At::Lifecycle,
         AWAIT},
        // The data side.
        {"read: bytes", R, read, "file store", CallOf(&FSB::Get), "get", At::Data, AWAIT},
        {"read: the file's metadata", R, read, "file store", CallOf(&NMB::GetFileMetadata), "metadata", At::Data,
         AWAIT},
        {"write", R, write, "file store", CallOf(&FSB::Put), "put", At::Data, AWAIT},
        {"truncation", R, truncate, "file store", CallOf(&FSB::SetEndOfFile), "truncate", At::Data, AWAIT},
        {"delete: the data", R, del, "file store", CallOf(&FSB::Delete), "delete", At::Request, AWAIT},
        {"flush all: data flush", R, flushAll, "file store", CallOf(&FSB::FlushAll), "flush-all", At::Request, KEPT},
        {"flush of a handle: data flush", R, flushOne, "file store", CallOf(&FSB::Flush), "flush", At::Request, KEPT},
        {"creation: the node", R, create, "file store", CallOf(&NMB::Create), "create", At::Request, AWAIT},
        {"creation from a template: the node", R, fromTemplate, "file store", CallOf(&NMB::CreateFromMetadata),
         "create-from-metadata", At::Request, AWAIT},
        {"invalidation: the cached data", R, invalidate, "file store", CallOf(&NMB::InvalidateCache), "invalidate",
         At::Request, AWAIT},
        {"invalidation: the log store's pending invalidations", R, invalidate, "LogStore",
         CallOf(&BSI::AwaitAllPendingInvalidates), "", At::Request, AWAIT},
        {"invalidation: the data cache's pending invalidations", R, invalidate, "DataCache",
         CallOf(&BSI::AwaitAllPendingInvalidates), "", At::Request, AWAIT},
        {"invalidation: the file store's pending invalidations, found by name", R, invalidate, "FileStore",
         CallOf(&NMI::AwaitAllPendingInvalidates), "await-invalidates", At::Request, AWAIT},
        {"upload state", R, uploadState, "file store", CallOf(&NMI::GetRemoteUploadState), "upload-state", At::Request,
         AWAIT},
        {"sync all: data cache flush", R, syncAll, "DataCache", CallOf(&CC::ForceFlush), "", At::Request, AWAIT},
        {"sync all: io statistics", R, syncAll, "LogStore", CallOf(&BlockStore::LogStoreControl::FlushIoStats), "",
         At::Request, AWAIT},
        {"stale metadata: unpin all", R, staleDetected, "DataCache", CallOf(&CC::UnpinAll), "", At::Request, AWAIT},
        {"all metadata invalidated: unpin all", R, staleCleared, "DataCache", CallOf(&CC::UnpinAll), "", At::Request,
         AWAIT},
        {"mount: prefetcher", R, mount, "file store", CallOf(&BlockStore::PrefetcherControl::SetEnabled), "prefetch",
         At::Request, AWAIT},
        {"mount: memory cache", R, mount, "file store", CallOf(&BlockStore::MemCacheControl::SetMemCacheEnabled),
         "memcache", At::Request, AWAIT},
        {"unmount: prefetcher", R, unmount, "file store", CallOf(&BlockStore::PrefetcherControl::SetEnabled),
         "prefetch", At::Request, AWAIT},
        {"unmount: memory cache", R, unmount, "file store", CallOf(&BlockStore::MemCacheControl::SetMemCacheEnabled),
         "memcache", At::Request, AWAIT},
        {"access mode, read-only: backend writes off", R, toReadOnly, "DataCache", CallOf(&CC::DisableBackendWrites),
         "", At::Request, AWAIT},
        {"access mode, read-write: backend writes on", R, toReadWrite, "DataCache", CallOf(&CC::EnableBackendWrites),
         "", At::Request, AWAIT, FileSystemAccessMode::ReadOnly},
        // Identity, configuration, session and synchronisation.
        {"start: the user's keys",
         START,
         {},
         "user session",
         CallOf(&Auth::V6::SessionInfoProvider::GetLoggedInUserCrypto),
         "",
         At::Lifecycle,
         AWAIT},
        {"start: the user",
         START,
         {},
         "user session",
         CallOf(&Auth::V6::SessionInfoProvider::GetLoggedInUser),
         "",
         At::Lifecycle,
         AWAIT},
        {"start: the login environment",
         START,
         {},
         "identity service",
         CallOf(&Auth::IdService::GetLoginEnvironment),
         "",
         At::Lifecycle,
         AWAIT},
        {"start: the settings",
         START,
         {},
         "config manager",
         CallOf(&ConfigManagerBase::RegisterActorForTargets),
         "",
         At::Lifecycle,
         AWAIT},
        {"start: heartbeat observer",
         START,
         {},
         "ServerSession",
         CallOf(&Heartbeat::RegisterObserver),
         "",
         At::Lifecycle,
         AWAIT},
        {"stop: heartbeat observer",
         STOP,
         {},
         "ServerSession",
         CallOf(&Heartbeat::DeregisterObserver),
         "",
         At::Lifecycle,
         AWAIT},
        {"delete of a shared folder", R, shareThenDelete, "user session",
         CallOf(&Auth::UserSessionControl::SharedEntryRemoved), "", At::Request, AWAIT},
        {"sync all: metadata synchronisation", R, syncAll, "synchronizer", CallOf(&SC::Synchronize), "", At::Request,
         AWAIT},
        {"sync folder, pull: metadata synchronisation", R, syncFolder(FileSystem::Pull), "synchronizer",
         CallOf(&SC::Synchronize), "", At::Request, AWAIT},
        {"access mode, read-only: metadata synchronisation", R, toReadOnly, "synchronizer", CallOf(&SC::Synchronize),
         "", At::Request, AWAIT},
        {"suspend", R, suspendResume, "synchronizer", CallOf(&SC::SuspendSync), "", At::Request, AWAIT},
        {"resume", R, suspendResume, "synchronizer", CallOf(&SC::ResumeSync), "", At::Request, AWAIT},
        // The follow-ups the actor sends itself.
        {"delete: the follow-up", R, del, "self", CallOf(&FileSystemSelf::OnFsEntryDeleted), "", At::Data,
         Mode::Dropped},
        {"move: the follow-up", R, move, "self", CallOf(&FileSystemSelf::OnFsEntryMoved), "", At::Data, Mode::Dropped},
        {"remote updates: through the throttle", R, remoteUpdate, "self",
         CallOf(&KeyStoreChangeProcessor::FireRemoteUpdate), "", At::Zero, Mode::Dropped},
        {"remote updates: the pinning follow-up, at the batch's priority", R, pinThenRemoteUpdate, "self",
         CallOf(&FileSystemSelf::PinningRemoteUpdateHandler), "", At::Zero, Mode::Dropped},
    };
    for (MessagePriority request : {MessagePriority::Low, MessagePriority::Critical})
        for (const CallRow& row : rows)
        {
            if (row.when != When::Request && request != MessagePriority::Low)
                continue; // the start and the stop do not depend on a request
            const MessagePriority expected = Expected(row.at, request);
            SCOPED_TRACE(row.operation + " (request priority " + std::to_string(static_cast<int>(request)) + ")");
            CallStack calls(row.accessMode);
            ActorStack& stack = *calls.stack;
            if (row.when != When::Start)
            {
                if (row.accessMode == FileSystemAccessMode::ReadWrite)
                    Prepare(stack);
                calls.book.Clear();
            }
            // The follow-ups the actor sends itself reach the pinning manager or the notifications; they are
            // held there until the request has answered, which it must do without waiting for them.
            auto gate = stack.system.CreateActorOf("Gate", [] { return new GateActor(); });
            std::atomic<bool> recorded{false};
            std::atomic<bool> heard{false};
            const std::string heardAs = HeardAs(row.call);
            const auto hear = [&](const std::string& event)
            {
                if (event.rfind(heardAs, 0) != 0 || recorded.exchange(true))
                    return;
                calls.book.Add(ReceivedCall{"self", type_index(typeid(FileSystemSelf)), row.call,
                                            CurrentActor()->GetCurrentPriority(), true});
                (void)CurrentActor()->Await(MessagePriority::Normal, gate, &GateBase::Wait, 0);
                heard = true;
                stack.log.Add("heard");
            };
            if (row.mode == Mode::Dropped)
            {
                stack.components->pinning->observe = hear;
                stack.components->notifications->observe = hear;
            }
            if (row.when == When::Request)
            {
                std::future<void> served = ExternAsync(request, stack.fs, &DriverBase::Run,
                                                       std::function<void()>([&] { row.run(*stack.actor); }));
                // Generous: a request that waited for its own follow-up would never answer.
                ASSERT_EQ(served.wait_for(std::chrono::seconds(60)), std::future_status::ready);
                served.get();
                if (row.mode == Mode::Dropped)
                {
                    EXPECT_FALSE(heard) << "the follow-up was served before the request answered";
                    ExternCall(MessagePriority::Normal, gate, &GateBase::Open);
                    EXPECT_TRUE(stack.log.WaitFor("heard"));
                    stack.components->pinning->observe = nullptr;
                    stack.components->notifications->observe = nullptr;
                }
            }
            else if (row.when == When::Stop)
                stack.system.StopActor(stack.fs, request, 60);
            std::vector<ReceivedCall> seen;
            std::vector<ReceivedCall> all = calls.book.Calls();
            // The store found by name has no relay: it tells the priority itself, and the context's store
            // must not have been asked instead.
            const bool byName = row.receiver == "FileStore";
            for (const ReceivedCall& call : all)
                if (call.receiver == (byName ? "file store" : row.receiver) && call.call == row.call)
                    seen.push_back(call);
            if (byName)
                EXPECT_TRUE(seen.empty()) << "asked the context's file store";
            else
                ASSERT_FALSE(seen.empty()) << "no " << TypeName(row.call) << " at " << row.receiver;
            for (const ReceivedCall& call : seen)
            {
                EXPECT_TRUE(call.query) << "a one-way message";
                EXPECT_EQ(static_cast<int>(call.priority), static_cast<int>(expected));
            }
            if (!row.storeOp.empty())
                EXPECT_EQ(stack.store->PriorityOf(row.storeOp), std::optional<MessagePriority>(expected));
        }
}

// The collaborators looked up by name may be missing from an engine: their steps count as done, and the
// requests that make them go on.
TEST(ActorCallTableTest, CallsOnActorsFoundByNameAreSkippedWhenTheActorIsMissing)
{
    struct Row
    {
        std::string operation;
        std::function<void(TestFsActor&)> run;
        FileSystemAccessMode accessMode = FileSystemAccessMode::ReadWrite;
    };
    const std::vector<Row> rows = {
        {"sync all", [](TestFsActor& a) { a.SyncAll(); }},
        {"invalidation", [](TestFsActor& a) { a.InvalidateCache({Entry(a, "f").id}); }},
        {"stale metadata", [](TestFsActor& a) { a.OnStaleMetadataDetected(); }},
        {"access mode, read-only", [](TestFsActor& a) { ChangeAccessMode(a, FileSystemAccessMode::ReadOnly); }},
        {"access mode, read-write", [](TestFsActor& a) { ChangeAccessMode(a, FileSystemAccessMode::ReadWrite); },
         FileSystemAccessMode::ReadOnly},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.operation);
        ActorStack stack(StackOptions{.accessMode = row.accessMode});
        if (row.accessMode == FileSystemAccessMode::ReadWrite)
            Prepare(stack);
        LogCapture capture("FileSystem");
        EXPECT_EQ(ThrownMessage([&] { stack.OnActor([&] { row.run(*stack.actor); }); }), NOTHING_THROWN);
        if (row.operation == "stale metadata")
            EXPECT_EQ(capture.Count("Unpinned all pinned data.", LogLevel::Notice), 1u) << capture.All();
    }
}
} // namespace
