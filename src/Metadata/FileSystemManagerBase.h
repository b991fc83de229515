#pragma once
// FileSystemManagerBase: the namespace manager of one linked volmark. The file system actor owns exactly
// one, chosen by the volmark format when the volmark is linked, and calls it for every namespace operation,
// one request at a time, on its own thread; a manager takes no lock.
//
//   format      manager                                   links
//   V6..V10     V10::FileSystemManager                    one per file, link id == file id
//   V11 on      FileSystemManager                         many (hard links), each with a reference
//                                                         record (2, file, 25, link)
//
// Names are stored only encrypted; a name is found through the HMAC of its lower-cased form under the
// parent's forward key, so lookups ignore case and the stored name keeps its case. Every encrypted part of
// a path record uses the IV derived from that HMAC (its first 8 bytes, then 4 zero bytes).
//
// Start(generator) opens the file id generator (a manager without one makes and owns its own); Stop
// closes it. Errors are exceptions: "Invalid key." for a missing record, "HMAC mismatch." for a record
// whose name does not hash to its key, version refusals for what a format does not support.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/uuid/uuid.hpp>

#include "Common/FileId/FileId.h"
#include "Common/FileId/LinkId.h"
#include "Common/FileSystem/FsEntry.h"
#include "Common/Tuple/Tuple.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "Crypto/SecureString.h"
#include "MetaStore/MetaStore/MetaStoreObservable.h"
#include "Metadata/EntryKey.h"
#include "Metadata/FsNotification.h"
#include "Metadata/RawFileSystemManager.h"
#include "Metadata/ShareAccess.h"

// What every creation returns: EntryKey (Metadata/EntryKey.h).
class FileIdGeneratorBase;

// A hard link asked of a format without them (below V11).
VELOR_DECLARE_EXCEPTION(HardLinksNotSupportedException, VolmarkVersionException);

using MaxKeys = uint64_t;

// One page of a directory read: the entries with their metadata, and the key to go on from (empty when
// the directory was read to its end).
struct ReadDirResult
{
    std::vector<FsEntry> entries;
    Tuple cursor;
};

// One entry of a directory read for pinning, with the entry's access key.
struct PreloadDirEntry : FsEntry
{
    SecureString accessKey;
};

struct PreloadDirEntriesResult
{
    std::vector<PreloadDirEntry> entries;
    bool isOffline = false;
};

// The directory reader every manager owns: one page of a listing with each entry's metadata.
class DirReaderBase
{
public:
    virtual ~DirReaderBase() = default;
    virtual ReadDirResult ReadDir(const LinkId& dir, Tuple cursor, MaxKeys maxKeys) = 0;
    virtual PreloadDirEntriesResult ReadDirForPinning(const FileId& dir, uint32_t number) = 0;
};

class FileSystemManagerBase
{
public:
    struct CreateEntryParams
    {
        FsEntry::Type type = FsEntry::None;
        LinkId parent;
        std::string name;
        std::optional<std::string> linkTarget;
        // When present, the new entry takes it as both its file id and its link id.
        std::optional<FileId> presetId;
    };

    struct CreateHardLinkParams
    {
        LinkId existingLink;
        FileId fileId;
        LinkId newParent;
        std::string newName;
    };

    struct MovedEntry
    {
        LinkId linkId;
        FileId fileId;
        FsEntry::Type type = FsEntry::None;
    };

    struct MoveEntryParams
    {
        LinkId srcParent;
        LinkId dstParent;
        MovedEntry moved;
        // A nil file id: nothing is replaced.
        MovedEntry replaced;
        boost::filesystem::path srcPath;
        boost::filesystem::path dstPath;
        bool replacedIsLastLink = false;
    };

    struct QueryDirItem
    {
        std::string name;
        LinkId linkId;
        FileId fileId;
        FsEntry::Type type = FsEntry::None;
    };
    using QueryDirResult = std::vector<QueryDirItem>;

    virtual ~FileSystemManagerBase() = default;

    virtual void Start(FileIdGeneratorBase* generator) = 0;
    virtual void Stop() = 0;
    virtual FsNotifications OnRemoteUpdates(MetaStoreRemoteUpdates&& updates, std::set<FileId>* inFlightDeletions) = 0;
    virtual MetaStoreNotificationFilter GetNotificationFilter() const = 0;
    virtual EntryKey Create(const CreateEntryParams& params) = 0;
    virtual EntryKey CreateFromTemplate(const FileMetadataTemplate& tmpl, const FileId& parent) = 0;
    virtual EntryKey CreateHardLink(const CreateHardLinkParams& params) = 0;
    virtual void MoveEntry(const MoveEntryParams& params) = 0;
    virtual void DeleteEntry(const LinkId& link, const FileId& file, FsEntry::Type type) = 0;
    virtual bool TryGetEntryInfo(const FileId& link, const FsEntryHints& hints, FileId* parent,
                                 std::string* name) const = 0;
    virtual bool TryGetEntryInfoByName(const LinkId& parent, const std::string& name, std::string* storedName,
                                       LinkId* link, FileId* file, FsEntry::Type* type,
                                       std::vector<FsEntry::Attrib>* attributes) const = 0;
    virtual bool GetLinkPath(const FileId& link, boost::filesystem::path* target) const = 0;
    virtual QueryDirResult QueryDir(const LinkId& dir) = 0;
    virtual ReadDirResult QueryDirBulk(const LinkId& dir, Tuple cursor, MaxKeys maxKeys) = 0;
    virtual PreloadDirEntriesResult ReadDirForPinning(const FileId& dir, uint32_t number) = 0;
    virtual bool GetSharedTo(const FileId& entry, std::vector<boost::uuids::uuid>* principals) const = 0;
    virtual void ShareGranted(const FileId& entry, const boost::uuids::uuid& principal) = 0;
    virtual void ShareRevoked(const FileId& entry, const boost::uuids::uuid& principal, bool lastShare) = 0;
    virtual void ResetShares(const std::vector<ShareAccess>& shares) = 0;
    virtual ShareAccess::Access GetAccessData(const LinkId& link) const = 0;
    virtual FileId GetParentId(const FileId& link) const = 0;
    virtual bool HasAccessToParent(const FileId& link) const = 0;
    virtual std::vector<LinkId> GetLinkIds(const FileId& file) const = 0;
    virtual uint64_t GetNumLinkIds(const FileId& file) const = 0;
    // The file a link names, found without the keys of the link's parent (a shared folder below folders
    // the user cannot read); false when the link has no record.
    virtual bool TryGetLinkedFileId(const LinkId& link, FileId* file) const = 0;
};
