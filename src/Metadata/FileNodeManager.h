#pragma once
// FileNodeManager: the store-backed file node manager. A file's metadata lives in the volmark's key store
// as one global record, shared by every node, and at most one local record per node, written by that node
// for changes that are not global yet:
//
//   global key  FileMetadataKvHelperBase::CreateKey(file)         value CreateValue(metadata), or for a file
//                                                                 with a base pointer the codec's external
//                                                                 value with the metadata set into it
//   local key   CreateLocalKey(node, file)                        value CreateValue(metadata)
//   MakeMetaRange(file) holds the global key and the local keys of every node.
//
// Loading walks that range once; local records without a global record make no file. The record cache is
// an LRU of `cacheSize` files that hands out copies; every create and update puts its result back.
//
// Updates (a truncation reaches the records only as a global update):
//   local   the record (this node's, else a copy of the global one) takes the operation's times and
//           tiering data and grows to its fileSize; a record equal to the global one is deleted instead
//           of stored
//   global  the global record takes the times and tiering data, and its size follows blockSize when that
//           grows it or the operation truncates; a truncation lowers the external size; this node's local
//           record is deleted when the update truncates or the record equals the new global one. The
//           deletion and the new global record are one commit, so a crash never leaves the local record
//           gone over an old global size.
//
// A load or update that suspends while InvalidateCache names its file does not cache its answer: each
// file with operations in flight counts the invalidations that arrive meanwhile.
//
// No lock of its own: used from the file store actor's coroutines, serialised by SyncFileNodeManager
// where they reach the store. The codecs and the logger must outlive the manager.

#include <map>
#include <memory>
#include <optional>

#include "Common/Logger/Logger.h"
#include "Common/Utils/LruMap.h"
#include "KeyStore/Common/TupleKeyStore.h"
#include "Metadata/FileLayout/LayoutKvHelperBase.h"
#include "Metadata/FileNodeManagerExtended.h"
#include "Metadata/KvHelpers/FileMetadataKvHelper.h"
#include "Metadata/KvHelpers/NodeKvHelper.h"
#include "Metadata/TieringData/Builder/TieringDataBuilder.h"

class EventTracer;

struct FileNodeManagerParams
{
    const Logger* logger = nullptr;
    EventTracer* eventTracer = nullptr;
    NodeId nodeId;
    uint32_t snapshotId = 0xFFFFFFFF;
    const FileMetadataKvHelperBase* fileMetadataKvHelper = nullptr;
    const NodeKvHelper* nodeKvHelper = nullptr;
    std::shared_ptr<TieringDataBuilderBase> tieringDataBuilder;
    const ObjectLayout::LayoutKvHelperBase* layoutKvHelper = nullptr;
    uint64_t cacheSize = 4096;
};

class FileNodeManager : public FileNodeManagerExtended
{
public:
    using RecordCache = LruMap<FileId, AllMetadataRecords>;

    FileNodeManager(const FileNodeManagerParams& params, std::shared_ptr<TupleKeyStore> keyStore);

    // FileStore::FileNodeManagerBase
    bool GetFileMetadata(const FileId& fileId, FileMetadata* out) override;
    void Create(const FileId& fileId) override;
    void Delete(const FileId& fileId) override;
    void CreateFromMetadata(const FileId& fileId, const FileMetadata& metadata,
                            const ObjectLayout::BasePointer& basePointer) override;
    void InvalidateCache(const FileStore::VecINodeIds& fileIds) override;
    void UpdateLocalMetadata(const FileId& fileId, const FileMetadataOperation& operation) override;
    void UpdateGlobalMetadata(const FileId& fileId, const FileMetadataOperation& operation) override;
    // Empties the record cache; no stored record is touched.
    void ClearLocalMetadata() override;
    bool IsCached(const FileId& fileId) override;
    // FileNodeManagerExtended
    std::optional<AllMetadataRecords> GetAllMetadataRecords(const FileId& fileId) override;

    virtual void PersistLocal(TupleWriteBatch* batch, const FileId& fileId, const FileMetadata& metadata);
    virtual void PersistGlobal(TupleWriteBatch* batch, const FileId& fileId, const FileMetadata& metadata,
                               const ExternalFileMetadata& externalMetadata);
    // From the key store only; none when the file has no global record or it is too short.
    virtual std::optional<AllMetadataRecords> LoadMetadata(const FileId& fileId);

    FileMetadata GetEffectiveMetadata(const AllMetadataRecords& records) const;
    std::optional<AllMetadataRecords> FindInCache(const FileId& fileId);
    // Cached or loaded (without caching); InvalidKeyException "Invalid key." ("No metadata for file").
    AllMetadataRecords GetMetadata(const FileId& fileId);
    void CheckExists(const FileId& fileId, const std::optional<AllMetadataRecords>& records) const;

    std::shared_ptr<TupleWriteBatch> CreateWriter() const { return m_keyStore->CreateWriteBatch(); }
    void CommitWriter(std::shared_ptr<TupleWriteBatch> batch) { m_keyStore->Commit(std::move(batch)); }
    Tuple GlobalKey(const FileId& fileId) const { return m_fileMetadataKvHelper->CreateKey(fileId); }
    Tuple LocalKey(const FileId& fileId) const { return m_fileMetadataKvHelper->CreateLocalKey(m_nodeId, fileId); }
    void DeleteLocal(TupleWriteBatch* batch, const FileId& fileId);
    void DeleteGlobal(TupleWriteBatch* batch, const FileId& fileId);
    void DeleteMetadata(const FileId& fileId);
    void DeleteBasePointer(const FileId& fileId);
    void WriteEntryMetadataAndBasePointer(const FileId& fileId, const FileMetadata& metadata,
                                          const ObjectLayout::BasePointer& basePointer, TupleWriteBatch* batch);

    NodeId GetNodeId() const { return m_nodeId; }
    uint32_t GetSnapshotId() const { return m_snapshotId; }
    EventTracer* GetEventTracer() const { return m_tracer; }
    const Logger& GetLogger() const { return *m_logger; }
    const FileMetadataKvHelperBase& GetFileMetadataKvHelper() const { return *m_fileMetadataKvHelper; }
    const std::shared_ptr<TupleKeyStore>& GetKeyStore() const { return m_keyStore; }
    RecordCache& GetRecordCache() { return m_cache; }
    bool IsTracing() const;

protected:
    // Counts the invalidations of one file while an operation on it may suspend; Valid() tells whether the
    // operation may still cache what it computed.
    class InvalidationWatch
    {
    public:
        InvalidationWatch(FileNodeManager& manager, const FileId& fileId);
        ~InvalidationWatch();
        InvalidationWatch(const InvalidationWatch&) = delete;
        InvalidationWatch& operator=(const InvalidationWatch&) = delete;
        bool Valid() const;

    private:
        FileNodeManager& m_manager;
        FileId m_fileId;
        uint64_t m_seen;
    };
    // Puts the records into the cache unless the file was invalidated meanwhile (then it stays out).
    void CacheUnlessInvalidated(const FileId& fileId, const AllMetadataRecords& records,
                                const InvalidationWatch& watch);
    void CreateInternal(const FileId& fileId, const FileMetadata& metadata,
                        const ObjectLayout::BasePointer& basePointer);

    const Logger* m_logger;
    EventTracer* m_tracer;
    NodeId m_nodeId;
    uint32_t m_snapshotId;
    const FileMetadataKvHelperBase* m_fileMetadataKvHelper;
    const NodeKvHelper* m_nodeKvHelper;
    std::shared_ptr<TieringDataBuilderBase> m_tieringDataBuilder;
    const ObjectLayout::LayoutKvHelperBase* m_layoutKvHelper;
    std::shared_ptr<TupleKeyStore> m_keyStore;
    RecordCache m_cache;

private:
    struct Watched
    {
        int operations = 0;
        uint64_t invalidations = 0;
    };
    std::map<FileId, Watched> m_watched;
};
