#pragma once
// DataPathStore: a double of the file store actor's data path for the file system actor's tests. Node
// records are the real file node manager's, in the metadata store the file system actor uses (so listings
// and lookups read what the real file store would have written); file bytes are kept in memory, or in one
// file per node under a directory (written before the call answers, so a killed process keeps what it
// acknowledged).
//
//   Get / Put / SetEndOfFile / SetUpdateTime   bytes and the node record (size, times); a node without a
//                                              record: InvalidKeyException "Invalid key."; bytes change only
//                                              together with the record (a failed record update undoes them)
//   Create / CreateFromMetadata / Delete       the node record (Delete of a missing node is no error)
//   prefetcher and memory cache switches       journalled as "store prefetch <b>" / "store memcache <b>"
//
// A fault armed from the test thread acts at the k-th call (counted from the arming, 1-based) of one
// operation: Fail throws std::runtime_error "injected <op> failure" before anything changes, Hold journals
// "store held <op>" and waits until Release (a message to the double), Kill ends the process with SIGKILL,
// Gone throws InvalidKeyException "Invalid key." as the real store does for a node that has no record.
// Every call is journalled as "store <op>" when it begins, and the priority it runs at is kept per operation
// (also for the calls that journal otherwise or not at all: metadata, flush, invalidate, prefetch, memcache,
// upload-state, await-invalidates). Bytes are sparse: in memory, 64 KiB segments allocated when first written,
// each holding its bytes up to the last one written; on disk, sparse files.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <boost/filesystem/path.hpp>

#include "Actors/CallableActor.h"
#include "Actors/ConditionVariable.h"
#include "BlockStore/MemCache/MemCacheControl.h"
#include "BlockStore/Prefetcher/PrefetcherControl.h"
#include "ClientDoubles.h"
#include "Common/Logger/Logger.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "FileStore/FileStore/FileStoreBase.h"
#include "Metadata/FileLayout/LayoutKvHelperBase.h"
#include "Metadata/FileNodeManagerExtended.h"
#include "Metadata/KvHelpers/FileMetadataKvHelper.h"
#include "Metadata/KvHelpers/NodeKvHelper.h"

namespace ClientTest
{
class DataPathControl
{
public:
    virtual ~DataPathControl() = default;
    // Lets a held call go on.
    virtual void Release() = 0;
};

class DataPathStore
    : public CallableActor<FileStore::FileStoreBase, FileStore::FileNodeManagerBase, FileStore::FileNodeManagerInternal,
                           BlockStore::PrefetcherControl, BlockStore::MemCacheControl, DataPathControl>
{
public:
    enum class Action
    {
        Fail,
        Hold,
        Kill,
        Gone,
    };
    struct Fault
    {
        std::string op;
        uint64_t k = 1;
        Action action = Action::Fail;
    };

    DataPathStore(VolmarkVersion version, NodeId node, std::shared_ptr<ActorRefBase> metaStore, EventLog* log,
                  std::optional<boost::filesystem::path> dataDir = std::nullopt);
    ~DataPathStore() override;

    // From the test thread.
    void Arm(const Fault& fault);
    void Disarm();
    // The priority the last call of `op` ran at (none before the first).
    std::optional<MessagePriority> PriorityOf(const std::string& op) const;

    // FileStoreBase
    MemRange Get(const FileId& fileId, BasicMutableBuffer* buffer, uint64_t offset, const SecureString& key,
                 FileStore::RequestOptions options) override;
    PutOutcome Put(const FileId& fileId, MemRange data, uint64_t offset, const SecureString& key,
                   FileStore::RequestOptions options) override;
    void Delete(const FileId& fileId) override;
    void SetEndOfFile(const FileId& fileId, uint64_t size, const SecureString& key) override;
    void SetUpdateTime(const FileId& fileId, uint64_t updateTime, const SecureString& key) override;
    void FlushAll() override { Enter("flush-all"); }
    void Flush(const FileStore::VecINodeIds& ids) override
    {
        Note("flush");
        m_log->Add("store flush " + std::to_string(ids.size()));
    }

    // FileNodeManagerBase
    bool GetFileMetadata(const FileId& fileId, FileMetadata* out) override;
    void Create(const FileId& fileId) override;
    void CreateFromMetadata(const FileId& fileId, const FileMetadata& metadata,
                            const ObjectLayout::BasePointer& basePointer) override;
    void InvalidateCache(const FileStore::VecINodeIds& ids) override;
    void UpdateLocalMetadata(const FileId&, const FileMetadataOperation&) override {}
    void UpdateGlobalMetadata(const FileId&, const FileMetadataOperation&) override {}
    void ClearLocalMetadata() override {}
    bool IsCached(const FileId&) override { return false; }

    // FileNodeManagerInternal
    FsEntryState::RemoteData GetRemoteUploadState(const FileId&) override
    {
        Note("upload-state");
        return FsEntryState::No;
    }
    void AwaitAllPendingInvalidates() override { Note("await-invalidates"); }

    // PrefetcherControl
    BlockStore::PrefetcherInfo GetInfo() override { return {m_prefetch}; }
    void SetEnabled(bool enabled) override;
    bool IsEnabled() override { return m_prefetch; }
    void OnCacheEnabled(bool) override {}
    void InjectDependencyActors(std::shared_ptr<ActorRefBase>) override {}
    BlockStore::PrefetcherPerformance GetPrefetcherPerformance() override { return {}; }
    void OnGetLimitChanged(unsigned int) override {}

    // MemCacheControl
    BlockStore::MemCachePerformance GetMemCachePerformance() override { return {}; }
    void SetMemCacheEnabled(bool enabled) override;

    // DataPathControl
    void Release() override;

    void OnStart() override;

private:
    void Enter(const std::string& op);
    // Keeps the priority `op` runs at, journalling nothing.
    void Note(const std::string& op);
    FileMetadata RequireMetadata(const FileId& fileId);
    void Update(const FileId& fileId, uint64_t end, uint64_t size, bool truncate, std::optional<uint64_t> time);
    static constexpr uint64_t SEGMENT = 65536;
    void WriteBytes(const FileId& fileId, uint64_t offset, MemRange data);
    // Bytes never written read as zeros.
    void ReadBytes(const FileId& fileId, uint64_t offset, uint64_t length, char* to);
    void Truncate(const FileId& fileId, uint64_t size);
    void Erase(const FileId& fileId);
    std::string FileOf(const FileId& fileId) const;

    VolmarkVersion m_version;
    NodeId m_node;
    std::shared_ptr<ActorRefBase> m_metaStore;
    EventLog* m_log;
    std::optional<boost::filesystem::path> m_dataDir;
    Logger m_logger{"DataPathStore"};
    std::unique_ptr<FileMetadataKvHelperBase> m_metadataKv;
    std::unique_ptr<NodeKvHelper> m_nodeKv;
    std::unique_ptr<ObjectLayout::LayoutKvHelperBase> m_layoutKv;
    std::unique_ptr<FileNodeManagerExtended> m_manager;
    std::map<FileId, std::map<uint64_t, std::string>> m_segments;
    bool m_prefetch = false;

    mutable std::mutex m_faultMutex;
    std::map<std::string, MessagePriority> m_priorities;
    std::optional<Fault> m_fault;
    uint64_t m_faultCalls = 0;
    int m_releases = 0;
    std::unique_ptr<ConditionVariable> m_released;
};
} // namespace ClientTest
