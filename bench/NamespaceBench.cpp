// The namespace managers over the real metadata store (in memory, with the path index and the
// namespace procedures), beside the bare store doing the same reads and writes:
//   BM_QueryDirBulk      a 10k-entry directory read in pages of 1000 through "ReadDir", names decrypted,
//                        against the same forward and metadata ranges scanned through the store
//   BM_LookupByName      an entry found by name (HMAC, procedure, decryption, HMAC check), against a
//                        singleton read of its forward key
//   BM_CreateFile        a file created (ids, keys, HMAC, four encryptions, one batch), against one batch
//                        putting a forward record of the same size under a fresh key
//   BM_SetAttribute      one attribute written on a file with 100 attributes, against one put of the same
//                        key and value
// and the path benchmarks at the end of the file.

#include <benchmark/benchmark.h>

#include <map>
#include <unordered_map>

#include "Actors/ActorSystem.h"
#include "Actors/CallableActor.h"
#include "Actors/ExternCall.h"
#include "BenchSupport.h"
#include "Common/Encoding/Utf8.h"
#include "FileSystem/Client/DirtyPathsCache.h"
#include "FileSystem/Client/PathManager.h"

#include "Common/Path/FsConstants.h"
#include "Crypto/AESCrypto.h"
#include "KeyStore/Common/KeyRangeQuery.h"
#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/MemKeyStore/MemKeyStore.h"
#include "MetaStore/MetaStore/MetaStore.h"
#include "MetaStore/MetaStore/MetaStoreAdapter.h"
#include "MetaStore/MetaStore/MetaStoreIndex.h"
#include "MetaStore/MetaStore/MetaStorePartialValues.h"
#include "MetaStore/MetaStore/MetaStoreProcedure.h"
#include "MetaStore/MetaStoreBase.h"
#include "Metadata/DirReaderCommon.h"
#include "Metadata/FileAttributeKvHelperWrapper.h"
#include "Metadata/FileAttributeManager.h"
#include "Metadata/FileSystemManager.h"
#include "Metadata/FileSystemStoredProcs.h"
#include "Metadata/KvHelpers/FileMetadataKvHelper.h"
#include "Metadata/KvHelpers/MetaRefKvHelper.h"
#include "Metadata/KvHelpers/RangeKvHelper.h"
#include "Metadata/RawFileSystemManagerCommon.h"

namespace
{
class ProcStore : public MetaStoreBase
{
public:
    explicit ProcStore(MetaStore* store) : m_store(store) {}
    MetaStoreProcResult InvokeProc(ProcParams params) override { return m_store->InvokeProc(params); }

private:
    MetaStore* m_store;
};

struct Volmark
{
    Volmark()
        : keyStore(std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>())),
          nodeKv(NodeKvHelper::CreateHelper(VolmarkV11)), metaKv(FileMetadataKvHelperBase::CreateHelper(VolmarkV11))
    {
        MetaStoreParams params;
        params.keyStore = keyStore;
        store = std::make_unique<MetaStore>(params);
        store->RegisterStage(std::make_shared<MetaStoreAdapter>(&logger, keyStore, false));
        store->RegisterStage(std::make_shared<MetaStoreIndex>(&logger));
        store->RegisterStage(std::make_shared<MetaStoreProcedure>(&logger));
        store->RegisterStage(std::make_shared<MetaStorePartialValues>(&logger));
        store->Init();
        const NodeKvHelper* kv = nodeKv.get();
        store->RegisterIndex(
            MetaStoreIndexBuilder{[](const ConstTuple& key) { return NodeKvHelper::FwdBase::CheckKey(key); },
                                  [kv](const ConstKeyValue& record) { return kv->Fwd().ToBwdKeyValue(record); }});
        store->RegisterReadOnlyProcedure(FileSystemStoredProcs::GetEntryInfoProcName,
                                         [kv](MetaStoreProcContext* context, const ProcParams& call)
                                         { FileSystemStoredProcs::GetEntryInfoProc(kv, context, call); });
        store->RegisterReadOnlyProcedure(FileSystemStoredProcs::ReadDirProcName,
                                         [kv](MetaStoreProcContext* context, const ProcParams& call)
                                         { FileSystemStoredProcs::ReadDirStoredProc(VolmarkV11, kv, context, call); });
        store->Open();
        procs = std::make_unique<ProcStore>(store.get());
        FsCryptoContext keyMaker(VolmarkV11, {}, std::make_unique<AESCrypto>());
        const CryptoKeys rootKeys = CreateCryptoKeys(FsEntry::Dir, &keyMaker);
        ShareAccess share;
        share.root = FsConstants::GetRootId();
        share.access.fwdKey = rootKeys.fwdKey;
        share.access.bwdKey = rootKeys.bwdKey;
        crypto = std::make_unique<FsCryptoContext>(VolmarkV11, std::vector<ShareAccess>{share},
                                                   std::make_unique<AESCrypto>());
        raw = std::make_unique<RawFileSystemManagerCommon>(store.get(), nodeKv.get(), true);
        crypto->SetFileSystemManager(raw.get());
        attrKv = std::make_unique<FileAttributeKvHelperWrapper>(VolmarkV11, crypto.get(),
                                                                std::make_unique<NullDataStreamReader>());
        DirReaderCommon::Params readerParams;
        readerParams.nodeId = NodeId(7);
        readerParams.cryptoContext = crypto.get();
        readerParams.metadataHelper = metaKv.get();
        readerParams.attributeHelper = attrKv.get();
        readerParams.rawManager = raw.get();
        readerParams.nodeHelper = nodeKv.get();
        readerParams.metaStore = procs.get();
        FileSystemManagerParams fsParams;
        fsParams.version = VolmarkV11;
        fsParams.store = store.get();
        fsParams.metaStore = procs.get();
        fsParams.nodeId = NodeId(7);
        fsParams.crypto = crypto.get();
        fsParams.nodeKv = nodeKv.get();
        fsParams.attrKv = attrKv.get();
        fsParams.dirReader = CreateDirReader(VolmarkV11, readerParams);
        manager = std::make_unique<FileSystemManager>(std::move(fsParams));
        manager->Start(nullptr);
        attributes = std::make_unique<FileAttributeManager>(
            store.get(), attrKv.get(), std::make_unique<DefaultSystemVisibilityProvider>(),
            std::make_unique<NullDataStreamReader>(), std::make_unique<NullDataStreamWriter>(), NodeId(7));
    }
    ~Volmark()
    {
        manager->Stop();
        manager.reset();
        store->Close();
    }

    EntryKey Create(const LinkId& parent, const std::string& name, FsEntry::Type type = FsEntry::File)
    {
        const EntryKey key = manager->Create({type, parent, name, std::nullopt, std::nullopt});
        auto batch = store->CreateWriteBatch();
        batch->Put(metaKv->CreateKey(key.fileId), metaKv->CreateValue(FileMetadata{4096, 1, 2, {}}));
        store->Commit(batch);
        return key;
    }

    Logger logger{"MetaStore"};
    std::shared_ptr<KeyStore> keyStore;
    std::unique_ptr<NodeKvHelper> nodeKv;
    std::unique_ptr<FileMetadataKvHelperBase> metaKv;
    std::unique_ptr<MetaStore> store;
    std::unique_ptr<ProcStore> procs;
    std::unique_ptr<FsCryptoContext> crypto;
    std::unique_ptr<RawFileSystemManagerCommon> raw;
    std::unique_ptr<FileAttributeKvHelperWrapper> attrKv;
    std::unique_ptr<FileSystemManager> manager;
    std::unique_ptr<FileAttributeManager> attributes;
    const LinkId root{FsConstants::GetRootId()};
};

// One volmark with a 10k-entry directory, made once for the listing benchmarks.
Volmark& Listed(EntryKey* dir)
{
    static Volmark volmark;
    static EntryKey big = [&]
    {
        EntryKey d = volmark.Create(volmark.root, "big", FsEntry::Dir);
        for (int i = 0; i < 10000; ++i)
            volmark.Create(d.linkId, "entry-" + std::to_string(i) + ".dat");
        return d;
    }();
    *dir = big;
    return volmark;
}

void BM_QueryDirBulk(benchmark::State& state)
{
    EntryKey dir;
    Volmark& v = Listed(&dir);
    for (auto _ : state)
    {
        size_t n = 0;
        Tuple cursor;
        do
        {
            ReadDirResult page = v.manager->QueryDirBulk(dir.linkId, cursor, 1000);
            n += page.entries.size();
            cursor = std::move(page.cursor);
        } while (!cursor.IsEmpty());
        if (n != 10000)
            state.SkipWithError("the listing lost entries");
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_QueryDirBulk)->Unit(benchmark::kMillisecond);

void BM_QueryDirBulk_Raw(benchmark::State& state)
{
    EntryKey dir;
    Volmark& v = Listed(&dir);
    for (auto _ : state)
    {
        size_t bytes = 0;
        auto it = v.store->GetIterator(
            KeyRangeQuery(NodeKvHelper::FwdBase::MakeKeyRange(dir.linkId), KeyRangeQuery::LIVE_SNAPSHOT, QueryLimit()));
        for (it->MoveFirst(); it->IsValid(); it->MoveNext())
        {
            const FileId file = v.nodeKv->Fwd().ParseINodeId(it->GetValue());
            auto meta = v.store->GetIterator(
                KeyRangeQuery(v.nodeKv->Range().MetaKeyRange(file), KeyRangeQuery::LIVE_SNAPSHOT, QueryLimit()));
            for (meta->MoveFirst(); meta->IsValid(); meta->MoveNext())
                bytes += meta->GetValue().Size();
            bytes += it->GetValue().Size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_QueryDirBulk_Raw)->Unit(benchmark::kMillisecond);

Volmark& Small()
{
    static Volmark volmark;
    static bool made = [&]
    {
        for (int i = 0; i < 100; ++i)
            volmark.Create(volmark.root, "file-" + std::to_string(i));
        return true;
    }();
    (void)made;
    return volmark;
}

void BM_LookupByName(benchmark::State& state)
{
    Volmark& v = Small();
    std::string stored;
    LinkId link;
    for (auto _ : state)
    {
        if (!v.manager->TryGetEntryInfoByName(v.root, "FILE-42", &stored, &link, nullptr, nullptr, nullptr))
            state.SkipWithError("not found");
        benchmark::DoNotOptimize(link);
    }
}
BENCHMARK(BM_LookupByName);

void BM_LookupByName_Raw(benchmark::State& state)
{
    Volmark& v = Small();
    const Tuple key = NodeKvHelper::FwdBase::MakeKey(v.root, v.manager->MakeHmac(v.root, "file-42").ToMemRange());
    for (auto _ : state)
    {
        auto it = v.store->GetIterator(KeyRangeQuery::MakeSingleton(key));
        it->MoveFirst();
        if (!it->IsValid())
            state.SkipWithError("not found");
        benchmark::DoNotOptimize(it->GetValue().Size());
    }
}
BENCHMARK(BM_LookupByName_Raw);

void BM_CreateFile(benchmark::State& state)
{
    Volmark v;
    const EntryKey dir = v.manager->Create({FsEntry::Dir, v.root, "d", std::nullopt, std::nullopt});
    uint64_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            v.manager->Create({FsEntry::File, dir.linkId, "f" + std::to_string(i++), std::nullopt, std::nullopt}));
}
BENCHMARK(BM_CreateFile);

void BM_CreateFile_Raw(benchmark::State& state)
{
    Volmark v;
    const EntryKey dir = v.manager->Create({FsEntry::Dir, v.root, "d", std::nullopt, std::nullopt});
    const EntryKey sample = v.manager->Create({FsEntry::File, dir.linkId, "sample", std::nullopt, std::nullopt});
    const Tuple sampleKey =
        NodeKvHelper::FwdBase::MakeKey(dir.linkId, v.manager->MakeHmac(dir.linkId, "sample").ToMemRange());
    auto it = v.store->GetIterator(KeyRangeQuery::MakeSingleton(sampleKey));
    it->MoveFirst();
    const Tuple value(it->GetValue());
    std::string hmac(20, 'h');
    uint64_t i = 0;
    for (auto _ : state)
    {
        // The same records as a creation writes: the forward record (its backward record follows through
        // the index) and the link reference, under a fresh name key.
        std::memcpy(hmac.data(), &i, sizeof i);
        ++i;
        auto batch = v.store->CreateWriteBatch();
        batch->Put(NodeKvHelper::FwdBase::MakeKey(dir.linkId, MemRange(hmac.data(), hmac.size())), value);
        batch->Put(MetaRefKvHelper::MakeKey(LinkId(Version(NodeId(7), 1000000 + i)), sample.fileId), Tuple());
        v.store->Commit(batch);
    }
}
BENCHMARK(BM_CreateFile_Raw);

void BM_SetAttribute(benchmark::State& state)
{
    Volmark v;
    const EntryKey f = v.Create(v.root, "f");
    const std::string value(64, 'v');
    for (int i = 0; i < 100; ++i)
        v.attributes->SetAttribute(f.linkId, f.fileId, SetAttrParams{"attr" + std::to_string(i), 0, 0, 0},
                                   MemRange(value.data(), value.size()), {});
    for (auto _ : state)
        benchmark::DoNotOptimize(v.attributes->SetAttribute(f.linkId, f.fileId, SetAttrParams{"attr50", 0, 0, 0},
                                                            MemRange(value.data(), value.size()), {}));
}
BENCHMARK(BM_SetAttribute);

void BM_SetAttribute_Raw(benchmark::State& state)
{
    Volmark v;
    const EntryKey f = v.Create(v.root, "f");
    const std::string plain(64, 'v');
    const Tuple key = v.attrKv->MakeAttributeKey(FsEntryAttribute{f.fileId, "attr50", 0xFFFFFFFF});
    const Tuple value = v.attrKv->MakeAttributeValue(f.linkId, MemRange(plain.data(), plain.size()));
    for (auto _ : state)
    {
        auto batch = v.store->CreateWriteBatch();
        batch->Put(key, value);
        v.store->Commit(batch);
    }
}
BENCHMARK(BM_SetAttribute_Raw);
} // namespace

// ---- paths ---------------------------------------------------------------------------------------------
// Over the same volmark, a chain of eight directories d0/d1/.../d7 holding "file" (depth 9 with the file):
//   BM_ResolvePathCached  the path manager's GetEntry of "D0/.../D7/FILE" with the parent walk cached: the
//                         lower-casing, the cache hit and the one name lookup of the last component, against
//                         ToLower, unordered_map::find of the same parent text and that same name lookup
//   BM_ResolvePathWalk    the same with the cache off (every component looked up), against the nine
//                         TryGetEntryInfoByName calls of the walk made directly
//   BM_IsPathDirty        whether a directory holds one of 100,000 dirty files (lower-casing, a lower bound
//                         in element order and a prefix test), against std::map::lower_bound and a prefix
//                         compare over the same lower-cased keys

namespace
{
struct PathChain
{
    Volmark* volmark;
    std::vector<std::string> names;
    std::vector<LinkId> links;
    std::string path;
    std::string parentText;
};

PathChain& Chain()
{
    static PathChain chain = []
    {
        static Volmark volmark;
        PathChain c{&volmark, {}, {}, {}, {}};
        LinkId parent = volmark.root;
        for (int i = 0; i < 8; ++i)
        {
            c.names.push_back("D" + std::to_string(i));
            c.links.push_back(parent);
            parent = volmark.Create(parent, c.names.back(), FsEntry::Dir).linkId;
        }
        c.names.push_back("FILE");
        c.links.push_back(parent);
        volmark.Create(parent, "file");
        for (size_t i = 0; i < c.names.size(); ++i)
            c.path += (i ? "/" : "") + c.names[i];
        c.parentText = ToLower(boost::filesystem::path(c.path).parent_path().string());
        return c;
    }();
    return chain;
}

std::unique_ptr<PathManager> MakePathManager(Volmark& v, bool cacheDisabled)
{
    ShareAccess share;
    share.root = FsConstants::GetRootId();
    share.access.permissions = Permissions{Permission::Full};
    PathResolverContext context;
    context.version = VolmarkV11;
    context.manager = v.manager.get();
    context.shares = {share};
    return std::make_unique<PathManager>(context, cacheDisabled);
}
} // namespace

void BM_ResolvePathCached(benchmark::State& state)
{
    PathChain& c = Chain();
    auto pm = MakePathManager(*c.volmark, false);
    FsEntry entry;
    pm->TryGetInfo(c.path, 0, &entry);
    for (auto _ : state)
    {
        if (!pm->TryGetInfo(c.path, 0, &entry))
            state.SkipWithError("not found");
        benchmark::DoNotOptimize(entry.id);
    }
    if (pm->GetResolverPerformance().cacheHits < state.iterations())
        state.SkipWithError("not served from the cache");
}
BENCHMARK(BM_ResolvePathCached);

void BM_ResolvePathCached_Raw(benchmark::State& state)
{
    PathChain& c = Chain();
    std::unordered_map<std::string, EntryKey> cache;
    cache[c.parentText] = EntryKey{{}, c.links.back().ToFileId(), c.links.back(), FsEntry::Dir};
    std::string stored;
    LinkId link;
    FileId file;
    FsEntry::Type type;
    for (auto _ : state)
    {
        const std::string lower = ToLower(c.path);
        auto found = cache.find(lower.substr(0, c.parentText.size()));
        if (found == cache.end() || !c.volmark->manager->TryGetEntryInfoByName(found->second.linkId, c.names.back(),
                                                                               &stored, &link, &file, &type, nullptr))
            state.SkipWithError("not found");
        benchmark::DoNotOptimize(file);
    }
}
BENCHMARK(BM_ResolvePathCached_Raw);

void BM_ResolvePathWalk(benchmark::State& state)
{
    PathChain& c = Chain();
    auto pm = MakePathManager(*c.volmark, true);
    FsEntry entry;
    for (auto _ : state)
    {
        if (!pm->TryGetInfo(c.path, 0, &entry))
            state.SkipWithError("not found");
        benchmark::DoNotOptimize(entry.id);
    }
}
BENCHMARK(BM_ResolvePathWalk);

void BM_ResolvePathWalk_Raw(benchmark::State& state)
{
    PathChain& c = Chain();
    std::string stored;
    FileId file;
    FsEntry::Type type;
    for (auto _ : state)
    {
        LinkId parent = c.volmark->root;
        for (const std::string& name : c.names)
            if (!c.volmark->manager->TryGetEntryInfoByName(parent, name, &stored, &parent, &file, &type, nullptr))
                state.SkipWithError("not found");
        benchmark::DoNotOptimize(file);
    }
}
BENCHMARK(BM_ResolvePathWalk_Raw);

namespace
{
// 100,000 dirty files "Top<i % 100>/Sub<i % 1000>/File<i>.dat" in mixed case, as full paths.
const std::vector<std::string>& DirtyFullPaths()
{
    static const std::vector<std::string> paths = []
    {
        std::vector<std::string> p;
        const size_t n = Bench::Scaled(100000, 5000);
        for (size_t i = 0; i < n; ++i)
            p.push_back("Top" + std::to_string(i % 100) + "/Sub" + std::to_string(i % 1000) + "/File" +
                        std::to_string(i) + ".dat");
        return p;
    }();
    return paths;
}

// A path manager whose full paths come from the list above (id i+1 is file i), and a namespace manager that
// gives each file one link of its own id: a query touches neither, only the rebuild does.
class ListedPaths : public PathManager
{
public:
    explicit ListedPaths(const PathResolverContext& context) : PathManager(context, false) {}
    boost::filesystem::path GetEntryFullPath(const FileId& id) const override
    {
        return DirtyFullPaths()[id.GetVersion().GetValue() - 1];
    }
};

class OneLinkEach : public FileSystemManager
{
public:
    using FileSystemManager::FileSystemManager;
    std::vector<LinkId> GetLinkIds(const FileId& file) const override { return {LinkId(file)}; }
};

class PathBenchRunnerBase
{
public:
    virtual ~PathBenchRunnerBase() = default;
    virtual void Run(std::function<void(ResumableActor*)> code) = 0;
};

class PathBenchRunner : public CallableActor<PathBenchRunnerBase>
{
public:
    void Run(std::function<void(ResumableActor*)> code) override { code(this); }
};

const char* const DirtyQueries[] = {"top7/SUB407", "Top42", "top99/sub999/file999999.dat", "top3/sub5"};
} // namespace

void BM_IsPathDirty(benchmark::State& state)
{
    PathChain& c = Chain();
    PathResolverContext context;
    context.version = VolmarkV11;
    context.manager = c.volmark->manager.get();
    ListedPaths paths(context);
    FileSystemManagerParams params;
    params.version = VolmarkV11;
    params.store = c.volmark->store.get();
    params.metaStore = c.volmark->procs.get();
    params.nodeId = NodeId(7);
    params.crypto = c.volmark->crypto.get();
    params.nodeKv = c.volmark->nodeKv.get();
    params.attrKv = c.volmark->attrKv.get();
    OneLinkEach links(std::move(params));
    // The cache lives on an actor for its coroutine mutex; the queries run on that actor's coroutine, as the
    // file system actor makes them.
    ActorSystem system;
    ActorRef runner = system.CreateActorOf("PathBenchRunner", [] { return new PathBenchRunner(); });
    ExternCall(MessagePriority::Normal, runner, &PathBenchRunnerBase::Run,
               std::function<void(ResumableActor*)>(
                   [&](ResumableActor* self)
                   {
                       DirtyPathsCache cache(self, &paths, &links,
                                             []
                                             {
                                                 DirtyPathsCache::DirtyObjects dirty;
                                                 for (size_t i = 0; i < DirtyFullPaths().size(); ++i)
                                                     dirty.insert(FileId(Version(NodeId(7), i + 1)));
                                                 return dirty;
                                             });
                       if (!cache.IsPathDirty(""))
                           state.SkipWithError("no dirty files");
                       size_t q = 0;
                       for (auto _ : state)
                           benchmark::DoNotOptimize(cache.IsPathDirty(DirtyQueries[q++ % std::size(DirtyQueries)]));
                   }));
    system.StopActor(runner, 30);
}
BENCHMARK(BM_IsPathDirty);

void BM_IsPathDirty_Raw(benchmark::State& state)
{
    std::map<std::string, FileId> dirty;
    for (size_t i = 0; i < DirtyFullPaths().size(); ++i)
        dirty.emplace(ToLower(DirtyFullPaths()[i]), FileId(Version(NodeId(7), i + 1)));
    size_t q = 0;
    for (auto _ : state)
    {
        const std::string lower = ToLower(DirtyQueries[q++ % std::size(DirtyQueries)]);
        auto found = dirty.lower_bound(lower);
        const bool hit = found != dirty.end() && found->first.compare(0, lower.size(), lower) == 0 &&
                         (found->first.size() == lower.size() || found->first[lower.size()] == '/');
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_IsPathDirty_Raw);
