#pragma once
// The block chain of one volmark, assembled as the engine starts it, for the chain test and the chain
// benchmarks (header-only: velor_bench includes it too):
//
//   FileStore (prefetcher and memory cache inside) -> Compressor (LZ4) -> CryptoStore (AES-256-GCM)
//     -> DataCache (disk cache: "store" and "meta" in the cache folder) -> LogStore -> ObjectScheduler
//     -> back end (the S3 store on s3rver, or the in-memory store)
//   file records and layout roots: the client metadata store actor ("GlobalKeystore") over LMDB in the
//   metadata folder, with the cache, snapshot and synchronizer stages left out (nothing talks to a hub)
//
// The stages start bottom first, in the engine's order, and stop top first; every actor lives in one actor
// system owned by the chain. The folders outlive it: a chain built again on them finds the records, the
// cache pages (dirty ones too) and the objects the previous one left.
//
//   BlockChain chain(params);                 // started
//   chain.Files().Put(file, data, 0, key, {});
//   chain.Stop();                             // also done by the destructor

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "Actors/ActorFace.h"
#include "Actors/ActorSystem.h"
#include "Actors/ExternCall.h"
#include "BlockStore/Cache/CacheActorFactory.h"
#include "BlockStore/Cache/CacheAdapter.h"
#include "BlockStore/Cache/Interfaces/DataCacheSettings.h"
#include "BlockStore/Common/BlockBufferAllocator.h"
#include "BlockStore/Compressor/BlockCompressor.h"
#include "BlockStore/CryptoStore/CryptoStore.h"
#include "BlockStore/LogStore/LogStore.h"
#include "Common/Compressor/Lz4Compressor.h"
#include "Common/Path/VelorRootPath.h"
#include "Common/Time/MonotonicClock.h"
#include "Crypto/IVGenerator.h"
#include "FileStore/FileStore/FileStoreActor.h"
#include "KeyStore/Common/AwaitingTupleKeyStore.h"
#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/LMDBStore/LMDBStore.h"
#include "MetaStore/Common/MetaStoreStage.h"
#include "MetaStore/Common/SharedInterfaces.h"
#include "MetaStore/MetaStore/ClientMetaStoreActor.h"
#include "MetaStore/MetaStore/MetaStore.h"
#include "MetaStore/MetaStore/MetaStoreBuilder.h"
#include "Metadata/FileLayout/FileLayoutManagerCommon.h"
#include "Metadata/FileLayout/LayoutKvHelperBase.h"
#include "ObjectStore/Interfaces/ErrorRetryPolicy.h"
#include "ObjectStore/ObjectStoreScheduler/ObjectStoreScheduler.h"
#include "Settings/Setting.h"
#include "TestSupport/ConfigManagerDouble.h"

namespace ChainAssembly
{

using FileStoreFace = ActorFace<BlockingCall, FileStore::FileStoreBase, FileStore::FileNodeManagerBase>;

struct ChainParams
{
    VolmarkVersion version = VolmarkV10;
    NodeId nodeId{3};
    uint64_t blockSize = 0;
    // Folders of the metadata database and of the disk cache; made when missing. The disk cache's folder is
    // named "cache": the cache lives in the "cache" folder of the instance root, here its parent.
    boost::filesystem::path metadataFolder;
    boost::filesystem::path cacheFolder;
    // The disk cache's size, rounded up to whole MiB; its file grows to it at start.
    uint64_t cacheBytes = 0;
    // The cache id the configuration holds: the id of the cache the previous chain left in the folder (its
    // CacheId()), else empty. A cache of another id is started anew, its dirty pages dropped.
    std::string cacheId;
    // Milliseconds a dirty page waits before write-back takes it.
    uint64_t uploadDelay = 2000;
    std::string bucket = "velor-chain";
    std::string objectPrefix = "vm";
    // Builds the back-end store actor (serving ObjectStore) under the actor name "ObjectStore".
    std::function<Actor*()> makeBackEnd;
};

// Takes the notifier and the stale-metadata listener that the metadata store actor hands to the store, in
// the synchronizer's place: without a hub there is nothing for them to do.
class SynchronizerStandIn : public MetaStoreStage, public MetaStoreNotifierClient, public StaleMetaListenerClient
{
public:
    explicit SynchronizerStandIn(const Logger* parent) : MetaStoreStage(parent, "ClientSynchronizer", false) {}
    void SetNotifier(MetaStoreNotifierBase*) override {}
    void SetExternalMetaListener(MetaStoreStaleNotifications*) override {}
};

class LocalMetaStoreBuilder : public ClientMetaStoreBuilder
{
public:
    using ClientMetaStoreBuilder::ClientMetaStoreBuilder;
    std::shared_ptr<MetaStoreStage> BuildCache(SyncStore*, std::shared_ptr<Settings>, std::vector<BoxedRange>) override
    {
        return nullptr;
    }
    std::shared_ptr<MetaStoreStage> BuildSynchronizer(NodeId, SyncStore*, std::shared_ptr<Settings>,
                                                      std::vector<BoxedRange>, const SynchronizerRequestFilter&,
                                                      bool) override
    {
        return std::make_shared<SynchronizerStandIn>(GetLogger());
    }
    std::shared_ptr<MetaStoreStage> BuildSnapshot(TupleKeyStore*, MetaStoreCacheControl*,
                                                  const MetaStoreSnapshot::Params&, bool) override
    {
        return nullptr;
    }
};

class BlockChain
{
public:
    explicit BlockChain(ChainParams params) : m_params(std::move(params)), m_allocator(m_params.blockSize)
    {
        StartMetaStore();
        backEnd = m_system.CreateActorOf("ObjectStore", m_params.makeBackEnd);
        if (!ExternCall(MessagePriority::Normal, backEnd, &ObjectStore::BucketExists, m_params.bucket, std::string()))
            ExternCall(MessagePriority::Normal, backEnd, &ObjectStore::CreateBucket, m_params.bucket, std::string());
        scheduler = m_system.CreateActorOf("ObjectScheduler",
                                           [this]
                                           {
                                               return new ObjectStoreScheduler(
                                                   m_params.bucket, m_params.objectPrefix, backEnd, nullptr,
                                                   4 * m_allocator.GetRawBufferSize(), nullptr,
                                                   std::make_shared<ObjectStore::RetryOnlyRetriableErrors>(),
                                                   std::chrono::milliseconds(5000), 1);
                                           });
        StartLogStore();
        StartDataCache();
        crypto = m_system.CreateActorOf(BlockStore::CryptoStore::ACTOR_NAME,
                                        [this] {
                                            return new BlockStore::CryptoStore(std::make_shared<IVGenerator>(),
                                                                               dataCache, dataCache, &m_allocator);
                                        });
        compressor = m_system.CreateActorOf(BlockStore::BlockCompressor::ACTOR_NAME,
                                            [this] {
                                                return new BlockStore::BlockCompressor(
                                                    std::make_unique<Lz4Compressor>(), crypto, dataCache, &m_allocator);
                                            });
        FileStore::FileStoreParams store;
        store.version = m_params.version;
        store.nextStage = compressor;
        store.metaStore = metaStore;
        store.nodeId = m_params.nodeId;
        store.time.clockFactory = DefaultMonotonicClockBuilder;
        store.allocator = &m_allocator;
        fileStore = m_system.CreateActorOf("FileStore", [store] { return new FileStore::FileStoreActor(store); });
        // The data cache reports uploads to the file store; its file grows to the configured size first.
        ExternCall(MessagePriority::Normal, dataCache, &BlockStore::CacheControl::Start, fileStore,
                   std::weak_ptr<ActorRefBase>());
        ExternCall(MessagePriority::Normal, dataCache, &BlockStore::CacheControl::ResizeCache);
        m_files = std::make_unique<FileStoreFace>(fileStore);
    }
    ~BlockChain() { Stop(); }
    BlockChain(const BlockChain&) = delete;
    BlockChain& operator=(const BlockChain&) = delete;

    // Stops every actor, top first, and closes the metadata database.
    void Stop()
    {
        if (m_stopped)
            return;
        m_stopped = true;
        m_files.reset();
        for (const ActorRef* actor : {&fileStore, &compressor, &crypto, &dataCache, &configManager, &logStore,
                                      &scheduler, &backEnd, &metaStore})
            if (*actor)
                m_system.StopActor(*actor, 60);
        fileStore = compressor = crypto = dataCache = configManager = logStore = scheduler = backEnd = metaStore =
            nullptr;
        m_system.Destroy(60);
        if (m_lmdb)
            m_lmdb->Close();
        m_lmdb.reset();
    }

    template <class Method, class... Args> auto Call(const ActorRef& actor, Method method, Args&&... args)
    {
        return ExternCall(MessagePriority::Normal, actor, method, std::forward<Args>(args)...);
    }
    FileStoreFace& Files() { return *m_files; }
    std::string CacheId() { return Call(dataCache, &BlockStore::CacheControl::GetCacheInfo).cacheId; }
    BlockStore::BlockBufferAllocator& Allocator() { return m_allocator; }
    const ChainParams& Params() const { return m_params; }

    ActorRef metaStore, backEnd, scheduler, logStore, configManager, dataCache, crypto, compressor, fileStore;

private:
    void StartMetaStore()
    {
        const bool fresh = !boost::filesystem::exists(m_params.metadataFolder);
        boost::filesystem::create_directories(m_params.metadataFolder);
        m_lmdb = std::make_shared<LMDBStore>(std::make_shared<TupleComparator>(), LMDBStore::DEFAULT_ENV_FLAGS);
        m_lmdb->Open(m_params.metadataFolder, PersistentKeyStore::ResourcePolicy::Reuse);
        MetaStoreHashParams hash;
        hash.startEmpty = fresh;
        ClientMetaStoreParams params(m_lmdb, m_params.nodeId, nullptr, hash, ClientSynchronizerParams(), false);
        auto store = std::make_unique<MetaStore>(params.metaStoreParams);
        LocalMetaStoreBuilder builder(params);
        BuildClientMetaStoreStack(store.get(), params, &builder);
        store->Init();
        metaStore = m_system.CreateActorOf(
            "GlobalKeystore", [&store] { return new ClientMetaStoreActor(std::move(store), nullptr, nullptr, false); });
    }

    void StartLogStore()
    {
        std::shared_ptr<const ObjectLayout::LayoutKvHelperBase> codec =
            ObjectLayout::LayoutKvHelperBase::CreateHelper(m_params.version);
        // The layout records are read and written on the log store's coroutines.
        auto records = std::make_shared<AwaitingTupleKeyStore>(metaStore);
        SnapshotIteratorFactory snapshots = [records](const KeyRangeQuery& query)
        { return records->GetIterator(query); };
        std::unique_ptr<FileLayoutManagerBase> layout;
        if (m_params.version >= VolmarkV11)
            layout = std::make_unique<FileLayoutManager>(records, snapshots, codec.get());
        else
            layout = std::make_unique<V10::FileLayoutManager>(records, snapshots, codec.get());
        BlockStore::LogStoreParams params;
        params.volmarkVersion = m_params.version;
        params.bucketName = m_params.bucket;
        params.objectPrefix = m_params.objectPrefix;
        params.nodeId = m_params.nodeId;
        params.allocator = &m_allocator;
        logStore = m_system.CreateActorOf(
            BlockStore::LogStore::ACTOR_NAME,
            [&] { return new BlockStore::LogStore(scheduler, metaStore, nullptr, params, std::move(layout), codec); });
    }

    // The data cache actor as the engine makes it, its settings held by a configuration manager: the section's
    // defaults with the size in whole MiB, the upload delay and the cache id.
    void StartDataCache()
    {
        boost::filesystem::create_directories(m_params.cacheFolder);
        const uint32_t sizeMiB = static_cast<uint32_t>((m_params.cacheBytes + (uint64_t(1) << 20) - 1) >> 20);
        Config::SettingList settings;
        for (const Config::SettingDefinition& definition : Config::GetDataCacheSettings())
        {
            Config::Setting setting = definition.GetDefaultValue();
            const std::string& key = setting.GetSettingName();
            if (key == "Size")
                setting = Config::Setting(setting.GetFullName(), sizeMiB);
            else if (key == "UploadDelay")
                setting = Config::Setting(setting.GetFullName(), static_cast<uint32_t>(m_params.uploadDelay));
            else if (key == "Id")
                setting = Config::Setting(setting.GetFullName(), m_params.cacheId);
            settings.push_back(std::move(setting));
        }
        // Listed by name, as a configuration manager lists a section: "Capacity" before "Size".
        std::sort(settings.begin(), settings.end(),
                  [](const Config::Setting& a, const Config::Setting& b) { return a.GetFullName() < b.GetFullName(); });
        // Under a name of its own: the other stages look for "ClientConfigManager" and, finding none, keep
        // their tables' defaults.
        configManager =
            m_system.CreateActorOf("DataCacheConfigManager", [settings] { return new ConfigManagerDouble(settings); });
        // The cache lives in the "cache" folder of the instance root.
        VelorRootPath root;
        root.SetBasePath(m_params.cacheFolder.parent_path().string());
        dataCache = m_system.CreateActorOf(BlockStore::CacheAdapter::ACTOR_NAME,
                                           [&]
                                           {
                                               return BlockStore::MakeCacheActor(
                                                          logStore, scheduler, configManager, &m_allocator, root,
                                                          nullptr, BlockStore::CacheResetPolicy::Keep, false)
                                                   .release();
                                           });
    }

    ChainParams m_params;
    BlockStore::BlockBufferAllocator m_allocator;
    std::shared_ptr<LMDBStore> m_lmdb;
    ActorSystem m_system;
    std::unique_ptr<FileStoreFace> m_files;
    bool m_stopped = false;
};

} // namespace ChainAssembly
