#pragma once
// V3::FileSystemManager: the namespace manager of volmarks below V4 (format V3). The namespace lives in
// the path key space 3 (layouts in Metadata/KvHelpers/V3/PathKvHelper.h); this manager writes all three
// record kinds itself:
//
//   forward   (3, 1, parent, name HMAC)  -> IV, encrypted name, entry id, type   one name in one directory
//   backward  (3, 2, entry)              -> parent, IV, encrypted name and key,   the entry itself
//                                           shared-to list
//   link      (3, 3, entry)              -> the target under the entry key        links only
//
// Every entry but the root (which has no records) has one forward and one backward record whose parents
// agree; a link id is the file id; there are no hard links, templates or data streams. Names differing
// only in case share one forward key. A creation whose generated id already has a backward record is
// refused ("Duplicating id: ") and writes nothing.
//
// Each changing operation is one batch. A move reads its source first and deletes a replaced entry in the
// same batch as the move, unless the replaced entry is the moved one (a rename in case only), so a failed
// move loses nothing. Shares are the backward record's shared-to list; a grant or revoke rewrites both
// records in one batch. Remote updates become notifications: moves (a backward put with an old value in a
// batch of three or more), deletions, path changes, metadata changes and statistics.
//
// Only the file system actor calls it, one request at a time; no locks. Store calls may suspend the
// actor's coroutine. The codecs, crypto context and file system face are borrowed and outlive it.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Common/Volmark/VolmarkVersion.h"
#include "KeyStore/Common/TupleIterator.h"
#include "KeyStore/Common/TupleKeyStore.h"
#include "Metadata/FileSystemManagerBase.h"
#include "Metadata/FsCryptoContext.h"

class BasicTypesKvHelperBase;
class FileMetadataKvHelperBase;
class FileSystemInternalBase;
class TupleWriteBatch;

namespace V3
{
class PathKvHelperWrapper;

class FileSystemManager : public FileSystemManagerBase
{
public:
    struct Params
    {
        VolmarkVersion version = VolmarkV3;
        TupleKeyStore* store = nullptr;
        const PathKvHelperWrapper* paths = nullptr;
        const FileMetadataKvHelperBase* fileMetadata = nullptr;
        // May be absent: entries then get no key.
        FsCryptoContextBase* crypto = nullptr;
        const FileSystemInternalBase* fileSystem = nullptr;
        std::unique_ptr<DirReaderBase> dirReader;
        NodeId nodeId;
        uint32_t snapshotId = 0xFFFFFFFF;
    };

    explicit FileSystemManager(Params&& params);
    ~FileSystemManager() override;

    void Start(FileIdGeneratorBase* generator) override;
    void Stop() override;
    FsNotifications OnRemoteUpdates(MetaStoreRemoteUpdates&& updates, std::set<FileId>* inFlightDeletions) override;
    MetaStoreNotificationFilter GetNotificationFilter() const override;
    EntryKey Create(const CreateEntryParams& params) override;
    EntryKey CreateFromTemplate(const FileMetadataTemplate& tmpl, const FileId& parent) override;
    EntryKey CreateHardLink(const CreateHardLinkParams& params) override;
    void MoveEntry(const MoveEntryParams& params) override;
    void DeleteEntry(const LinkId& link, const FileId& file, FsEntry::Type type) override;
    bool TryGetEntryInfo(const FileId& link, const FsEntryHints& hints, FileId* parent,
                         std::string* name) const override;
    bool TryGetEntryInfoByName(const LinkId& parent, const std::string& name, std::string* storedName, LinkId* link,
                               FileId* file, FsEntry::Type* type,
                               std::vector<FsEntry::Attrib>* attributes) const override;
    bool GetLinkPath(const FileId& link, boost::filesystem::path* target) const override;
    QueryDirResult QueryDir(const LinkId& dir) override;
    // The whole directory, whatever the cursor and the key limit; the continuation is empty. Entries the
    // file store has no metadata for are left out.
    ReadDirResult QueryDirBulk(const LinkId& dir, Tuple cursor, MaxKeys maxKeys) override;
    PreloadDirEntriesResult ReadDirForPinning(const FileId& dir, uint32_t number) override;
    bool GetSharedTo(const FileId& entry, std::vector<boost::uuids::uuid>* principals) const override;
    void ShareGranted(const FileId& entry, const boost::uuids::uuid& principal) override;
    void ShareRevoked(const FileId& entry, const boost::uuids::uuid& principal, bool lastShare) override;
    void ResetShares(const std::vector<ShareAccess>& shares) override;
    ShareAccess::Access GetAccessData(const LinkId& link) const override;
    FileId GetParentId(const FileId& link) const override;
    bool HasAccessToParent(const FileId& link) const override;
    std::vector<LinkId> GetLinkIds(const FileId& file) const override;
    uint64_t GetNumLinkIds(const FileId& file) const override;
    bool TryGetLinkedFileId(const LinkId& link, FileId* file) const override;

    // The ranges of the notification filter besides the forward and backward records.
    static TupleRange GetStatsKeyRange();
    static TupleRange GetConfigKeyRange();
    static TupleRange GetAttrKeyRange();
    static TupleRange GetMetaKeyRange();

private:
    std::unique_ptr<TupleIterator> Read(const TupleRange& range) const;
    std::unique_ptr<TupleIterator> GetBwdKeyIterator(const FileId& file) const;
    FileIdGeneratorBase& Generator() const;
    // Adds the records of one entry's deletion to `batch`; "Invalid key." without a backward record.
    void AddDeleteEntry(TupleWriteBatch* batch, const FileId& file, FsEntry::Type type) const;
    bool ReadLinkPath(const FileId& file, std::string* target) const;
    // The entry's forward record rebuilt from its backward record (same key, name encrypted afresh).
    void GetFwdKeyValue(const TupleIterator& bwd, Tuple* key, Tuple* value) const;
    void ChangeShare(const FileId& entry, const boost::uuids::uuid& principal, bool grant);
    bool FillMetadataAndAttributes(const QueryDirItem& item, FsEntry* entry) const;

    std::unique_ptr<FsNotification> MatchPathMovedNotification(MetaStoreRemoteUpdates* updates) const;
    std::unique_ptr<FsNotification> MatchFileIdDeleted(MetaStoreRemoteUpdates* updates) const;
    std::unique_ptr<FsNotification> GetPathNotificationData(const MetaStoreRemoteUpdate& update,
                                                            const std::optional<Tuple>& value) const;
    std::unique_ptr<FsNotification> MakeStatsChangeNotification(const ConstTuple& key,
                                                                const std::optional<Tuple>& value) const;

    VolmarkVersion m_version;
    TupleKeyStore* m_store;
    const PathKvHelperWrapper* m_paths;
    const FileMetadataKvHelperBase* m_fileMetadata;
    FsCryptoContextBase* m_crypto;
    const FileSystemInternalBase* m_fileSystem;
    std::unique_ptr<FileIdGeneratorBase> m_ownGenerator;
    FileIdGeneratorBase* m_generator = nullptr;
    std::unique_ptr<BasicTypesKvHelperBase> m_basicKv;
    std::unique_ptr<DirReaderBase> m_dirReader;
    NodeId m_nodeId;
    uint32_t m_snapshotId;
};
} // namespace V3
