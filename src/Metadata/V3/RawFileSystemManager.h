#pragma once
// V3::RawFileSystemManager: the path records of volmarks below V4 read and deleted by file id, without
// decrypting anything (layouts in Metadata/KvHelpers/V3/PathKvHelper.h):
//
//   forward   (3, 1, parent, name HMAC)   one name in one directory
//   backward  (3, 2, entry)               parent, IV, encrypted name and key, shared-to list
//   link      (3, 3, entry)               a link's target
//
// Its users are the crypto chain (the backward records up to the root), the file system actor
// (enumerating and purging subtrees) and the directory reader (listing for pinning). In this format a
// link id is the file id; IsInSubtree and ReadFsEntry are not implemented ("This operation is not
// implemented.").
//
// A subtree walk keeps its own stack and visits an id once. A forward record whose entry's backward record
// names another parent is a stale name: it is left out, and so is everything found below it, since those
// entries live under the entry's current name and a purge of them would remove live entries. Reads go to
// the live tree with no limits; the manager holds no state besides the store and takes no lock.

#include <string>
#include <vector>

#include "KeyStore/Common/TupleIterator.h"
#include "KeyStore/Common/TupleKeyStore.h"
#include "Metadata/RawFileSystemManager.h"
#include "Metadata/RawFileSystemManagerCommon.h"

namespace V3
{
class RawFileSystemManager : public RawFileSystemManagerBase
{
public:
    using QueryDirItem = RawFileSystemManagerCommon::QueryDirItem;
    using QueryDirResult = RawFileSystemManagerCommon::QueryDirResult;
    using FsEntryResult = RawFileSystemManagerCommon::FsEntryResult;
    // Every field but linkId (nil) is filled; an entry without a backward record keeps an empty bwdKey, a
    // nil parentId and no shares.
    using PurgeEntryItem = RawFileSystemManagerCommon::PurgeEntryItem;

    explicit RawFileSystemManager(TupleKeyStore* store);

    // The root and every entry below it, children before their directory, siblings in forward key order,
    // the root last. Without a hint the root's parent comes from its backward record (none: empty list);
    // with one the root is looked for among the hint's children (not there: empty list).
    std::vector<PurgeEntryItem> EnumerateSubtree(const FileId& root, const FileId* parentHint) const;
    // One batch: the forward record, the backward record when known, and a link's link record.
    void PurgeEntry(const PurgeEntryItem& item) const;
    bool IsInSubtree(const FileId& ancestor, const FileId& entry) const;
    // The backward record's parent, IV, encrypted name and encrypted key (empty when the record holds
    // none); false without a record. Buffer outputs point into the record last read.
    bool TryGetEntryInfo(const FileId& entry, FileId* parent, std::string* iv, BasicMutableBuffer* encName,
                         BasicMutableBuffer* encKey) const override;
    // The directory's forward records in key order, each with its stored IV; never offline.
    QueryDirResult QueryDir(const FileId& dir) const;
    FsEntryResult ReadFsEntry(const FileId& entry) const;
    // The parent from the backward record and the type from the parent's forward records; false when
    // either is missing.
    bool TryGetEntryInfo(const FileId& entry, FileId* parent, FsEntry::Type* type);

private:
    std::unique_ptr<TupleIterator> Read(const TupleRange& range) const;
    // The key of the forward record under `parent` that names `child`; empty when there is none.
    Tuple FindFwdKey(const FileId& parent, const FileId& child, FsEntry::Type* type) const;

    TupleKeyStore* m_store;
    mutable Tuple m_lastValue;
};
} // namespace V3
