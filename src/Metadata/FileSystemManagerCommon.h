#pragma once
// FileSystemManagerCommon: what every namespace manager of these formats shares over the path records of
// the node key space (Metadata/KvHelpers/NodeKvHelper.h):
//
//   forward  (2, parent link, 40, name HMAC) -> encrypted name, ids, type, key material, target, shared
//   backward (2, link, 30, parent link, HMAC prefix): kept by the metadata store's index stage from the
//            forward record; the managers never write one
//
// Lookups by name (the "GetEntryInfo" procedure, then an HMAC check of the decrypted name), by id (the
// first backward record), listings, link targets, deletion, the shared mark, and the turning of remote
// updates into notifications. The format classes complete creation and key handling through the hooks.
//
// Every write step is one batch: a deletion removes the entry's forward record, its link reference (from
// V11) and, for a directory, the range of its children's forward records in one commit, so a crash leaves
// either the old state or the new one.
//
// Reads go to the live tree (0xFFFFFFFF) except the stored-procedure read of TryFetchEntryInfo, which uses
// the manager's snapshot id. The notification filter holds no pointer to the manager.

#include <memory>

#include "Common/Volmark/VolmarkVersion.h"
#include "KeyStore/Common/TupleIterator.h"
#include "KeyStore/Common/TupleKeyStore.h"
#include "Metadata/FileSystemManagerBase.h"
#include "Metadata/FsCryptoContext.h"
#include "Metadata/KvHelpers/NodeKvHelper.h"

class MetaStoreBase;
class BasicTypesKvHelperBase;
class FileAttributeKvHelperWrapperBase;
class TupleWriteBatch;

struct FileSystemManagerParams
{
    VolmarkVersion version = VolmarkVersionUnknown;
    TupleKeyStore* store = nullptr;
    MetaStoreBase* metaStore = nullptr;
    NodeId nodeId;
    uint32_t snapshotId = 0xFFFFFFFF;
    FsCryptoContextBase* crypto = nullptr;
    const NodeKvHelper* nodeKv = nullptr;
    const FileAttributeKvHelperWrapperBase* attrKv = nullptr;
    std::unique_ptr<DirReaderBase> dirReader;
};

class FileSystemManagerCommon : public FileSystemManagerBase
{
public:
    explicit FileSystemManagerCommon(FileSystemManagerParams&& params);
    ~FileSystemManagerCommon() override;

    void Start(FileIdGeneratorBase* generator) override;
    void Stop() override;
    FsNotifications OnRemoteUpdates(MetaStoreRemoteUpdates&& updates, std::set<FileId>* inFlightDeletions) override;
    MetaStoreNotificationFilter GetNotificationFilter() const override;
    EntryKey Create(const CreateEntryParams& params) override;
    EntryKey CreateFromTemplate(const FileMetadataTemplate& tmpl, const FileId& parent) override;
    void DeleteEntry(const LinkId& link, const FileId& file, FsEntry::Type type) override;
    bool TryGetEntryInfo(const FileId& link, const FsEntryHints& hints, FileId* parent,
                         std::string* name) const override;
    bool TryGetEntryInfoByName(const LinkId& parent, const std::string& name, std::string* storedName, LinkId* link,
                               FileId* file, FsEntry::Type* type,
                               std::vector<FsEntry::Attrib>* attributes) const override;
    bool GetLinkPath(const FileId& link, boost::filesystem::path* target) const override;
    QueryDirResult QueryDir(const LinkId& dir) override;
    ReadDirResult QueryDirBulk(const LinkId& dir, Tuple cursor, MaxKeys maxKeys) override;
    PreloadDirEntriesResult ReadDirForPinning(const FileId& dir, uint32_t number) override;
    bool GetSharedTo(const FileId& entry, std::vector<boost::uuids::uuid>* principals) const override;
    void ShareGranted(const FileId& entry, const boost::uuids::uuid& principal) override;
    void ShareRevoked(const FileId& entry, const boost::uuids::uuid& principal, bool lastShare) override;
    void ResetShares(const std::vector<ShareAccess>& shares) override;
    ShareAccess::Access GetAccessData(const LinkId& link) const override;
    FileId GetParentId(const FileId& link) const override;
    bool HasAccessToParent(const FileId& link) const override;
    // Before V11 a link id is its file's id.
    bool TryGetLinkedFileId(const LinkId& link, FileId* file) const override;

    // The version hooks.
    virtual EntryKey CreateEntryCommon(const CreateEntryParams& params) = 0;
    virtual SecureString GetEntryNameCryptoKey(const LinkId& link, const LinkId& parent,
                                               const FsEntryHints& hints) const = 0;
    virtual SecureString GetLinkPathCryptoKey(const FileId& link, const FileId& parent) const = 0;
    virtual bool TryFetchEntryInfo(TupleRange&& range, NodeKvHelper::FwdBase::ParseValueParamsBase* params,
                                   std::vector<FsEntry::Attrib>* attributes) const;
    // Adds to a deletion batch what goes with a removed link (from V11: its reference record).
    virtual void OnEntryUnlinked(TupleWriteBatch* batch, const LinkId& link, const FileId& file) const;
    virtual void TryGetDecryptedEntryInfo(const ConstTuple& key, const ConstTuple& value, FsEntry::Type* type,
                                          LinkId* parent, std::string* name, LinkId* link) const = 0;

    // Shared steps, also used by the format classes and the moves.
    MutableBuffer MakeHmac(const LinkId& parent, const std::string& name) const;
    Tuple GetPathKey(const LinkId& parent, const std::string& name, MutableBuffer* hmac) const;
    SecureString GetAccessCryptoKey(const LinkId& link) const;
    std::unique_ptr<TupleIterator> GetPathKeyIter(const FileId& link) const;
    void GetFsEntryInfo(const ConstTuple& key, const ConstTuple& value, FsEntry::Type* type, LinkId* parent,
                        std::string* name, LinkId* link) const;
    MutableBuffer ReencryptTargetPath(const SecureString& key, const std::string& oldIv, const std::string& newIv,
                                      const MemRange& encrypted) const;
    // Adds the deletion of one link to `batch`: its forward record, what OnEntryUnlinked adds and, for a
    // directory, the range of its children. "Invalid key." when the link has no backward record.
    void AddDeleteEntry(TupleWriteBatch* batch, const LinkId& link, const FileId& file, FsEntry::Type type) const;
    void DeleteEntryImpl(const LinkId& link, const FileId& file, FsEntry::Type type);

    // (4, min) .. (4, max): every statistics key.
    static TupleRange GetStatsKeyRange();

    VolmarkVersion GetVersion() const { return m_version; }
    uint32_t GetSnapshotId() const { return m_snapshotId; }

protected:
    std::unique_ptr<TupleIterator> Read(const TupleRange& range) const;
    // Deletes every record of the range and the range itself.
    void AddDeleteRange(TupleWriteBatch* batch, const TupleRange& range) const;
    FileIdGeneratorBase& Generator() const;

    std::unique_ptr<FsNotification> MakeMetadataNotification(const MetaStoreRemoteUpdate& update,
                                                             std::set<FileId>* inFlight) const;
    std::unique_ptr<FsNotification> MakeStatsChangeNotification(const MetaStoreRemoteUpdate& update) const;
    std::unique_ptr<FsNotification> GetPathNotificationData(const MetaStoreRemoteUpdate& update,
                                                            std::set<FileId>* inFlight) const;
    std::unique_ptr<FsNotification> MatchPathMovedNotification(MetaStoreRemoteUpdates* updates) const;
    bool IsBasePointerUrlOnlyChange(const MetaStoreRemoteUpdate& update) const;
    bool CheckForDeletedParent(const MetaStoreRemoteUpdate& update, std::set<FileId>* inFlight) const;
    bool IsShareChangeUpdate(const ConstTuple& value, const ConstTuple& previous) const;
    void OnRemoteEntryDeleted(const FileId& file);

    VolmarkVersion m_version;
    NodeId m_nodeId;
    uint32_t m_snapshotId;
    TupleKeyStore* m_store;
    MetaStoreBase* m_metaStore;
    std::unique_ptr<FileIdGeneratorBase> m_ownGenerator;
    FileIdGeneratorBase* m_generator = nullptr;
    std::unique_ptr<BasicTypesKvHelperBase> m_basicKv;
    FsCryptoContextBase* m_crypto;
    std::unique_ptr<DirReaderBase> m_dirReader;
    const NodeKvHelper* m_nodeKv;
    const FileAttributeKvHelperWrapperBase* m_attrKv;
    // The value of the last "GetEntryInfo" answer, which parse outputs point into.
    mutable Tuple m_fetched;
};
