#pragma once
// RawFileSystemManagerCommon: the path records of formats V6 and later read and deleted by id, without
// decrypting anything. The crypto chain walks the backward records up to the root through it; the file
// system actor enumerates and purges subtrees, tests ancestry and reads an entry's record; the directory
// reader lists a directory's forward records for pinning.
//
// Ids are link ids wherever keys hold them: backward records are keyed by the link, forward records by
// the parent's link, and a subtree is matched among its parent's records by the link id of the value (from
// V11 a link id differs from the file id). With `metaRefs` (V11 on) a purge also deletes the link's
// reference record, in the same batch as its forward record.
//
// The subtree walk keeps its own stack (the actor runs on small coroutine stacks) and visits an id once:
// a cycle left by concurrent moves ends the walk instead of looping; IsInSubtree throws "Invalid key." on
// one. Reads go to the live tree; the manager holds no state and takes no lock.

#include <optional>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "Common/Tuple/Tuple.h"
#include "KeyStore/Common/TupleIterator.h"
#include "KeyStore/Common/TupleKeyStore.h"
#include "Metadata/KvHelpers/NodeKvHelper.h"
#include "Metadata/RawFileSystemManager.h"

class RawFileSystemManagerCommon : public RawFileSystemManager
{
public:
    struct QueryDirItem
    {
        std::string encryptedName;
        std::string iv;
        LinkId linkId;
        FileId fileId;
        FsEntry::Type type = FsEntry::None;
    };
    struct QueryDirResult
    {
        std::vector<QueryDirItem> items;
        bool isOffline = false;
    };
    struct FsEntryResult
    {
        FileId id;
        FileId parentId;
        FsEntry::Type type = FsEntry::None;
        bool isOffline = false;
    };
    struct PurgeEntryItem
    {
        FileId id;
        LinkId linkId;
        FileId parentId;
        FsEntry::Type type = FsEntry::None;
        std::vector<boost::uuids::uuid> sharedTo;
        Tuple fwdKey;
        Tuple bwdKey;
    };

    RawFileSystemManagerCommon(TupleKeyStore* store, const NodeKvHelper* nodeKv, bool metaRefs);

    // The root (a link) and every entry below it, children before their directory, siblings in key order,
    // the root last; empty when the root's parent or the root's record cannot be found.
    std::vector<PurgeEntryItem> EnumerateSubtree(const FileId& root, const FileId* parentHint) const;
    void PurgeEntry(const PurgeEntryItem& item) const;
    bool IsInSubtree(const FileId& ancestor, const FileId& entry) const override;
    bool TryGetEntryInfo(const FileId& entry, FileId* parent, std::string* iv, BasicMutableBuffer* encName,
                         BasicMutableBuffer* encKey) const override;
    QueryDirResult QueryDir(const FileId& dir) const;
    FsEntryResult ReadFsEntry(const FileId& entry) const;
    bool TryGetEntryInfo(const FileId& entry, FileId* parent, FsEntry::Type* type) const;
    void ParseFsEntry(const ConstTuple& key, const ConstTuple& value, QueryDirItem* item) const;
    bool TryGetEntryInfo(const FileId& entry, FileId* parent, FsEntry::Type* type, std::string* iv,
                         BasicMutableBuffer* encName, BasicMutableBuffer* encFwdKey,
                         std::optional<MutableBuffer>* encBwdKey, BasicMutableBuffer* encParentBwdKey) const override;

private:
    std::unique_ptr<TupleIterator> Read(const TupleRange& range) const;
    // "Invalid key." when the link has no backward record.
    FileId GetParentId(const FileId& link) const;

    TupleKeyStore* m_store;
    const NodeKvHelper* m_nodeKv;
    bool m_metaRefs;
    // The backward value last read, which buffer outputs point into.
    mutable Tuple m_lastValue;
};
