#pragma once
// One namespace of a format V3 volmark: an in-memory tuple store behind the commit-failing store of
// NamespaceFixture.h, the real V3 path codec over a V3 crypto context (the user holds the root share),
// the V3 raw manager the crypto chain reads backward records through, the V3 file metadata codec, a file
// system face of file metadata, and the V3 namespace manager. Helpers list the path records.

#include <map>
#include <string>

#include "Common/Path/FsConstants.h"
#include "Crypto/AESCrypto.h"
#include "FakeFileSystemInternal.h"
#include "KeyStore/MemKeyStore/TupleMemKeyStore.h"
#include "Metadata/KvHelpers/FileMetadataKvHelper.h"
#include "Metadata/KvHelpers/V3/PathKvHelperWrapper.h"
#include "Metadata/V3/FileSystemManager.h"
#include "Metadata/V3/RawFileSystemManager.h"
#include "NamespaceFixture.h"

namespace NamespaceTest
{
using PathRecords = std::map<std::string, std::pair<Tuple, Tuple>>;

struct V3Namespace
{
    explicit V3Namespace(NodeId node_ = NodeId(7), const SecureString* rootKeyIn = nullptr)
        : node(node_), store(std::make_shared<TupleMemKeyStore>()), failing(store.get()),
          fileMetadata(FileMetadataKvHelperBase::CreateHelper(VolmarkV3)), raw(store.get())
    {
        rootKey = rootKeyIn ? *rootKeyIn : AESCrypto().GenerateCryptoKey();
        ShareAccess root;
        root.root = FsConstants::GetRootId();
        root.access.fwdKey = rootKey;
        root.access.permissions = Permissions{Permission::Full};
        crypto =
            std::make_unique<FsCryptoContext>(VolmarkV3, std::vector<ShareAccess>{root}, std::make_unique<AESCrypto>());
        crypto->SetFileSystemManager(&raw);
        paths = std::make_unique<V3::PathKvHelperWrapper>(crypto.get());
        V3::FileSystemManager::Params params;
        params.store = &failing;
        params.paths = paths.get();
        params.fileMetadata = fileMetadata.get();
        params.crypto = crypto.get();
        params.fileSystem = &fileSystem;
        params.nodeId = node;
        manager = std::make_unique<V3::FileSystemManager>(std::move(params));
        manager->Start(nullptr);
    }
    ~V3Namespace() { manager->Stop(); }

    V3::FileSystemManager& M() { return *manager; }

    EntryKey Create(const FileId& parent, const std::string& name, FsEntry::Type type = FsEntry::File,
                    std::optional<std::string> target = std::nullopt)
    {
        EntryKey key = manager->Create({type, LinkId(parent), name, std::move(target), std::nullopt});
        fileSystem.metadata[key.fileId] = FileMetadata{7, 1, 2, {}};
        return key;
    }

    // Every record of the path key space (3), by key bytes.
    PathRecords Records() const
    {
        PathRecords records;
        auto it = store->GetIterator(
            KeyRangeQuery(V3::PathKvHelper::GetPathKeyRange(), KeyRangeQuery::LIVE_SNAPSHOT, QueryLimit()));
        for (it->MoveFirst(); it->IsValid(); it->MoveNext())
            records[std::string(it->GetKey().Data(), it->GetKey().Size())] = {Tuple(it->GetKey()),
                                                                              Tuple(it->GetValue())};
        return records;
    }
    size_t Count(uint8_t subSpace) const
    {
        size_t n = 0;
        for (const auto& [bytes, kv] : Records())
            n += V3::PathKvHelper::GetSubSpace(kv.first) == subSpace;
        return n;
    }
    void Apply(const PathRecords& records)
    {
        auto batch = store->CreateWriteBatch();
        for (const auto& [bytes, kv] : Records())
            batch->Delete(kv.first);
        for (const auto& [bytes, kv] : records)
            batch->Put(kv.first, kv.second);
        store->Commit(batch);
    }

    const FileId root = FsConstants::GetRootId();
    NodeId node;
    SecureString rootKey;
    std::shared_ptr<TupleMemKeyStore> store;
    FailingStore failing;
    std::unique_ptr<FileMetadataKvHelperBase> fileMetadata;
    V3::RawFileSystemManager raw;
    std::unique_ptr<FsCryptoContext> crypto;
    std::unique_ptr<V3::PathKvHelperWrapper> paths;
    FakeFileSystemInternal fileSystem;
    std::unique_ptr<V3::FileSystemManager> manager;
};
} // namespace NamespaceTest
