#pragma once
// The namespace managers over the real client metadata store: a key store engine (in memory, or LMDB for
// restarts) under the adapter, index, procedure and partial-value stages, with the path index (backward
// records derived from forward ones) and the "GetEntryInfo" procedure registered as the file system actor
// does; the real node codecs, AES object, crypto context (the user holds the root share) and raw manager.
//
// With a directory reader the manager lists directories through the "ReadDir" procedure, which the store
// then registers; entries are listed only where the file store has their metadata (PutMetadata).
//
// FailingStore sits between the manager and the metadata store and fails the k-th commit (counting from
// 1; 0 never), so a test can see that each operation leaves the old state or the new one; it counts the
// commits and the updates of the last batch.

#include <memory>
#include <stdexcept>

#include <boost/filesystem/path.hpp>

#include "Common/Path/FsConstants.h"
#include "Crypto/AESCrypto.h"
#include "FakeFileSystemInternal.h"
#include "KeyStore/Common/KeyRangeQuery.h"
#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/LMDBStore/LMDBStore.h"
#include "KeyStore/MemKeyStore/MemKeyStore.h"
#include "MetaStore/MetaStore/MetaStore.h"
#include "MetaStore/MetaStore/MetaStoreAdapter.h"
#include "MetaStore/MetaStore/MetaStoreIndex.h"
#include "MetaStore/MetaStore/MetaStorePartialValues.h"
#include "MetaStore/MetaStore/MetaStoreProcedure.h"
#include "MetaStore/MetaStoreBase.h"
#include "Metadata/FileAttributeKvHelperWrapper.h"
#include "Metadata/FileSystemManager.h"
#include "Metadata/FileSystemStoredProcs.h"
#include "Metadata/FsCryptoContext.h"
#include "Metadata/KvHelpers/FileMetadataKvHelper.h"
#include "Metadata/RawFileSystemManagerCommon.h"
#include "Metadata/V10/FileSystemManager.h"
#include "Metadata/V4/FileSystemManager.h"

namespace NamespaceTest
{
struct CommitFailure : std::runtime_error
{
    CommitFailure() : std::runtime_error("injected commit failure") {}
};

class FailingStore : public TupleKeyStore
{
public:
    explicit FailingStore(TupleKeyStore* inner) : m_inner(inner) {}
    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override { return m_inner->CreateWriteBatch(); }
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override
    {
        ++commits;
        lastCount = batch->GetCount();
        if (failAt != 0 && commits == failAt)
            throw CommitFailure();
        m_inner->Commit(std::move(batch));
    }
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override
    {
        return m_inner->GetIterator(query);
    }
    void Flush() override { m_inner->Flush(); }

    uint64_t commits = 0;
    // The puts and deletes of the last batch committed.
    size_t lastCount = 0;
    uint64_t failAt = 0;

private:
    TupleKeyStore* m_inner;
};

class ProcStore : public MetaStoreBase
{
public:
    explicit ProcStore(MetaStore* store) : m_store(store) {}
    MetaStoreProcResult InvokeProc(ProcParams params) override { return m_store->InvokeProc(params); }

private:
    MetaStore* m_store;
};

inline std::shared_ptr<KeyStore> OpenEngine(const boost::filesystem::path* lmdbDir)
{
    if (!lmdbDir)
        return std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>());
    auto store = std::make_shared<LMDBStore>(std::make_shared<TupleComparator>(), LMDBStore::DEFAULT_ENV_FLAGS);
    store->Open(*lmdbDir, PersistentKeyStore::ResourcePolicy::Reuse);
    return store;
}

// One volmark's namespace: the store stack, the codecs, the crypto and both managers.
struct Namespace
{
    Namespace(VolmarkVersion version_, const boost::filesystem::path* lmdbDir = nullptr, NodeId node_ = NodeId(7),
              const CryptoKeys* rootKeysIn = nullptr, bool withDirReader = false)
        : version(version_), node(node_), keyStore(OpenEngine(lmdbDir)), nodeKv(NodeKvHelper::CreateHelper(version)),
          metaKv(FileMetadataKvHelperBase::CreateHelper(version))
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
        if (withDirReader)
            store->RegisterReadOnlyProcedure(
                FileSystemStoredProcs::ReadDirProcName,
                [kv, version = version](MetaStoreProcContext* context, const ProcParams& call)
                { FileSystemStoredProcs::ReadDirStoredProc(version, kv, context, call); });
        store->Open();
        failing = std::make_unique<FailingStore>(store.get());
        procs = std::make_unique<ProcStore>(store.get());

        FsCryptoContext keyMaker(version, {}, std::make_unique<AESCrypto>());
        rootKeys = rootKeysIn ? *rootKeysIn : CreateCryptoKeys(FsEntry::Dir, &keyMaker);
        ShareAccess root;
        root.root = FsConstants::GetRootId();
        root.access.fwdKey = rootKeys.fwdKey;
        root.access.bwdKey = rootKeys.bwdKey;
        root.access.permissions = Permissions{Permission::Full};
        crypto =
            std::make_unique<FsCryptoContext>(version, std::vector<ShareAccess>{root}, std::make_unique<AESCrypto>());
        raw = std::make_unique<RawFileSystemManagerCommon>(store.get(), nodeKv.get(), version >= VolmarkV11);
        crypto->SetFileSystemManager(raw.get());
        attrKv = std::make_unique<FileAttributeKvHelperWrapper>(version, crypto.get(),
                                                                std::make_unique<NullDataStreamReader>());
        FileSystemManagerParams fsParams;
        fsParams.version = version;
        fsParams.store = failing.get();
        fsParams.metaStore = procs.get();
        fsParams.nodeId = node;
        fsParams.crypto = crypto.get();
        fsParams.nodeKv = nodeKv.get();
        fsParams.attrKv = attrKv.get();
        if (withDirReader)
        {
            DirReaderCommon::Params readerParams;
            readerParams.nodeId = node;
            readerParams.cryptoContext = crypto.get();
            readerParams.metadataHelper = metaKv.get();
            readerParams.attributeHelper = attrKv.get();
            readerParams.fileSystem = &fileSystem;
            readerParams.rawManager = raw.get();
            readerParams.nodeHelper = nodeKv.get();
            readerParams.metaStore = procs.get();
            fsParams.dirReader = CreateDirReader(version, readerParams);
        }
        if (version >= VolmarkV11)
            manager = std::make_unique<FileSystemManager>(std::move(fsParams));
        else if (version > VolmarkV4)
            manager = std::make_unique<V10::FileSystemManager>(std::move(fsParams));
        else
            manager = std::make_unique<V4::FileSystemManager>(std::move(fsParams));
    }

    ~Namespace()
    {
        manager.reset();
        store->Close();
    }

    FileSystemManagerCommon& M() { return *manager; }

    // The file store's metadata of a file, as listings read it.
    void PutMetadata(const FileId& file, uint64_t size = 10)
    {
        auto batch = store->CreateWriteBatch();
        batch->Put(metaKv->CreateKey(file), metaKv->CreateValue(FileMetadata{size, 1, 2, {}}));
        store->Commit(batch);
    }

    VolmarkVersion version;
    NodeId node;
    Logger logger{"MetaStore"};
    std::shared_ptr<KeyStore> keyStore;
    std::unique_ptr<NodeKvHelper> nodeKv;
    std::unique_ptr<FileMetadataKvHelperBase> metaKv;
    FakeFileSystemInternal fileSystem;
    std::unique_ptr<MetaStore> store;
    std::unique_ptr<FailingStore> failing;
    std::unique_ptr<ProcStore> procs;
    CryptoKeys rootKeys;
    std::unique_ptr<FsCryptoContext> crypto;
    std::unique_ptr<RawFileSystemManagerCommon> raw;
    std::unique_ptr<FileAttributeKvHelperWrapper> attrKv;
    std::unique_ptr<FileSystemManagerCommon> manager;
};
} // namespace NamespaceTest
