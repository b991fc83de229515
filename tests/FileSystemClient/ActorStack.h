#pragma once
// The file system actor as the engine runs it, with doubles where the engine's later layers would be:
//
//   "GlobalKeystore"  the client metadata store actor over the real store stack (cache and synchronizer
//                     doubles), a MemKeyStore or an LMDBStore for restarts, the path index of the format
//   "FileStore"       DataPathStore (real node records, bytes in memory or in files)
//   "FileSystem"      the actor under test (TestFsActor: the actor that also runs test code on its own
//                     coroutine), with RecordingHost and the fakes of TestComponents
//
// The user holds the root share (or the shares given); root keys are made once per LMDB directory and
// kept in a file beside it, so a reopened volmark decrypts what the first run wrote. Requests go through
// Call (ExternCall from the test thread); Stop stops the three actors in reverse order.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "Actors/ActorSystem.h"
#include "Actors/ExternCall.h"
#include "ClientDoubles.h"
#include "Common/Path/FsConstants.h"
#include "DataPathStore.h"
#include "FileSystem/Client/FileSystemActor.h"
#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/MemKeyStore/MemKeyStore.h"
#include "MetaStore/ActorDoubles.h"
#include "Metadata/FileSystemManagerCommon.h"
#include "Metadata/FsCryptoContext.h"
#include "Settings/Setting.h"

namespace ClientTest
{
// The metadata store's engine, failing the k-th commit from its arming (1-based; 0 never).
class FailingMemKeyStore : public MemKeyStore
{
public:
    FailingMemKeyStore() : MemKeyStore(std::make_shared<TupleComparator>()) {}
    void CommitWrites(std::shared_ptr<WriteBatch> batch) override;
    void FailAt(uint64_t k);

private:
    std::mutex m_mutex;
    uint64_t m_commits = 0;
    uint64_t m_failAt = 0;
};

// The cache double that also takes the prefetchers and request builders the file system actor registers.
class PrefetchingCache : public MetaStoreTest::ActorCache, public StagePrefetchControl
{
public:
    using ActorCache::ActorCache;
    void RegisterRequestBuilder(const StageRequestBuilder&) override { ++requestBuilders; }
    void RegisterCachePrefetcher(std::unique_ptr<StageCachePrefetcher>) override { ++prefetchers; }
    std::unique_ptr<StagePrefetcherContext> GetStagePrefetcherContext() override
    {
        class Context : public StagePrefetcherContext
        {
        public:
            bool IsRangeCached(const BoxedRange&, uint32_t) const override { return true; }
            std::unique_ptr<StageIterator> GetIterator(StageQuery*) const override { return nullptr; }
            void Prefetch(std::vector<BoxedRange>&&, uint32_t, PrefetchContext) override {}
        };
        return std::make_unique<Context>();
    }
    int requestBuilders = 0;
    int prefetchers = 0;
};

class StackBuilder : public MetaStoreTest::JournalSyncBuilder<MetaStoreTest::ActorSync>
{
public:
    using JournalSyncBuilder::JournalSyncBuilder;
    std::shared_ptr<MetaStoreStage> BuildCache(SyncStore*, std::shared_ptr<Settings>, std::vector<BoxedRange>) override
    {
        cache = std::make_shared<PrefetchingCache>(GetLogger(), m_journal);
        return cache;
    }
    std::shared_ptr<PrefetchingCache> cache;
};

class DriverBase
{
public:
    virtual ~DriverBase() = default;
    virtual void Run(std::function<void()> work) = 0;
};

class TestFsActor : public CallableActor<FileSystemActor, DriverBase>
{
public:
    using CallableActor::CallableActor;
    void Run(std::function<void()> work) override { work(); }

    // Test access to the actor's state, from Run only.
    size_t NamespaceWaiters() const { return m_namespaceMutex->GetWaiterCount(); }
    const std::set<FileId>& InFlightDeletions() const { return m_inFlightDeletions; }
    PathManagerBase& Paths() { return *m_paths; }
    // The callables the actor gives the handlers of attribute data streams, and those handlers.
    DataStreamReader::Interface StreamReaderInterface() const { return MakeDataStreamReaderInterface(); }
    DataStreamWriter::Interface StreamWriterInterface() { return MakeDataStreamWriterInterface(); }
    std::unique_ptr<DataStreamReaderBase> StreamReader(VolmarkVersion version) const
    {
        return BuildDataStreamReader(version);
    }
    std::unique_ptr<DataStreamWriterBase> StreamWriter(VolmarkVersion version)
    {
        return BuildDataStreamWriter(version);
    }
    FileSystemManagerBase& Manager() { return *m_manager; }
    // The actor's own calls on its collaborators, for the tests of where they go.
    using FileSystemActor::GetValueFromKey;
    using FileSystemActor::InvalidateCache;
    using FileSystemActor::RefreshDir;
    using FileSystemActor::RefreshNextFileId;
    // The forward key of a link, the key of the entry's own data (an HTTP file's URL among them).
    SecureString EntryKeyOf(const LinkId& link) const { return m_crypto->GetFwdCryptoKey(link); }
    // The share of the directory at `p` as a user's share list carries it, with the given rights.
    ShareAccess ShareOf(const path& p, const std::string& name, Permissions rights)
    {
        const FsEntry dir = m_paths->GetEntry(p, 0);
        ShareAccess share;
        share.root = dir.linkId.ToFileId();
        share.name = name;
        share.access.fwdKey = m_crypto->GetFwdCryptoKey(dir.linkId);
        share.access.bwdKey = m_crypto->GetBwdCryptoKey(dir.linkId, FsEntryHints{});
        share.access.permissions = rights;
        share.principals = {{{1}, rights}};
        return share;
    }
};

struct StackOptions
{
    VolmarkVersion version = VolmarkV11;
    // LMDB engine and files of data under this folder (created when missing); memory otherwise.
    std::optional<boost::filesystem::path> dir;
    // The user's shares; empty: the root share.
    std::vector<ShareAccess> shares;
    Config::SettingList settings;
    uint32_t snapshotId = 0xFFFFFFFF;
    FileSystemAccessMode accessMode = FileSystemAccessMode::ReadWrite;
    bool withTelemetry = false;
    // The volmark's id in the actor's parameters.
    Uuid id{};
    // Builds the actor under test in place of TestFsActor (`actor` then stays null): a variant of it.
    std::function<Actor*(const FileSystemContext&, const FileSystemParams&, const std::vector<ShareAccess>&,
                         const Config::SettingList&)>
        build;
    // Changes the actor's context before the actor is made, on the stack's actor system: another actor in
    // a collaborator's place (a relay before the metadata store), or more collaborators.
    std::function<void(ActorSystem&, FileSystemContext&)> adjust;
};

class ActorStack
{
public:
    explicit ActorStack(StackOptions options = {});
    ~ActorStack();

    // Stops the actors (file system first); safe to call twice.
    void Stop();

    template <class Method, class... Args> auto Call(Method method, Args&&... args)
    {
        return ExternCall(MessagePriority::Normal, fs, method, std::forward<Args>(args)...);
    }
    // Runs `work` on the actor's coroutine (it may call the actor's members and await).
    void OnActor(std::function<void()> work);

    // The root share of this volmark, as the user's share list carries it.
    ShareAccess RootShare() const;
    const CryptoKeys& RootKeys() const { return m_rootKeys; }

    StackOptions options;
    EventLog log;
    MetaStoreTest::Journal journal;
    ActorSystem system;
    std::shared_ptr<FailingMemKeyStore> memEngine;
    std::shared_ptr<KeyStore> engine;
    std::shared_ptr<ActorRefBase> metaStore, fileStore, fs, telemetry;
    std::shared_ptr<TestComponents> components;
    std::shared_ptr<PrefetchingCache> cache;
    std::shared_ptr<MetaStoreTest::ActorSync> sync;
    std::shared_ptr<RecordingHost> host;
    DataPathStore* store = nullptr;
    TestFsActor* actor = nullptr;
    FileSystemParams params;

private:
    CryptoKeys m_rootKeys;
    bool m_stopped = false;
};

// A setting of the file system section.
template <class T> Config::Setting FsSetting(const std::string& key, T value)
{
    return Config::Setting(std::string(FileSystemActor::CONFIG_TARGET) + "." + key, value);
}
} // namespace ClientTest
