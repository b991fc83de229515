#pragma once
// PathManagerBase: how a file system actor and the objects working for it (the file system helper, the
// dirty paths cache, the template provider, the pinning manager, the direct link helper) find entries by
// path or id, check paths for creation, deletion and moves, list children, and manage the user's shares.
// The actor owns one instance and hands it to those objects as this interface.
//
// Paths may be in any lexical form; every operation normalises them (relative, the root as the empty
// path, "/" and "." accepted for it) and matches names without regard to case. A path above the root is
// an invalid path. Ids of entries (arguments, parents, listings, share folders) are the ids the namespace
// manager names entries by: link ids, equal to file ids up to format V10; an FsEntry carries both.
//
// CreateEntry, DeleteEntry and MoveEntry change no metadata: they check the paths and drop cache entries;
// the actor then makes the change through the namespace manager. Not thread-safe: the actor calls it from
// its own execution only; a visitor runs inside the visit and may call back into the manager.

#include <cstdint>
#include <functional>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/uuid/uuid.hpp>

#include "Common/FileId/FileId.h"
#include "Common/FileId/LinkId.h"
#include "Common/FileSystem/FsEntry.h"
#include "FileSystem/Client/ResolverPerformance.h"
#include "Metadata/EntryKey.h"
#include "Metadata/ShareAccess.h"

class PathManagerBase
{
public:
    using Visitor = std::function<void(FsEntry*)>;

    virtual ~PathManagerBase() = default;

    // The parent as the user sees it (virtual parents included); the nil id when unknown.
    virtual FileId GetParentId(const FileId& id) const = 0;
    // The path as the user sees it, stored names in stored case; InvalidKeyException for an unknown id.
    virtual boost::filesystem::path GetEntryFullPath(const FileId& id) const = 0;
    // True when `id` lies strictly below `ancestor` in the real tree.
    virtual bool IsInSubtree(const FileId& ancestor, const FileId& id) const = 0;
    virtual FileId GetActualParentId(const FileId& id) const = 0;
    virtual std::vector<ShareAccess> GetVisibleShares() const = 0;
    virtual std::vector<ShareAccess> GetShares() const = 0;
    virtual bool IsVirtualRoot() const = 0;
    virtual bool IsVirtualDir(const FileId& id) const = 0;
    virtual bool IsShare(const FileId& id) const = 0;
    // InvalidPathException when the id does not resolve.
    virtual FsEntry GetEntryById(const FileId& id) = 0;
    // InvalidPathException (the caller's path, the flags) when the path does not resolve.
    virtual FsEntry GetEntry(const boost::filesystem::path& path, uint8_t flags) = 0;
    // The target of a link; InvalidPathException for any other kind.
    virtual boost::filesystem::path ReadLink(const EntryKey& key) = 0;
    // Checks that the path can be created; the parent's link id in `parent`.
    virtual void CreateEntry(const boost::filesystem::path& path, bool overwrite, LinkId* parent) = 0;
    // DirNotEmptyException for a directory with a child, before the cache is touched.
    virtual void DeleteEntry(const FsEntry& entry, const boost::filesystem::path& path) = 0;
    virtual void MoveEntry(const FsEntry& entry, const boost::filesystem::path& source,
                           const boost::filesystem::path& destination, bool overwrite) = 0;
    // NotDirException for anything but a directory.
    virtual bool IsDirEmpty(const FsEntry& entry) const = 0;
    // Depth first (a child, its subtree, its next sibling); a missing path visits nothing.
    virtual void VisitChildren(const boost::filesystem::path& path, bool recursive, const Visitor& visitor) = 0;
    virtual void VisitChildren(const FileId& dir, bool recursive, const Visitor& visitor) = 0;
    virtual void InvalidateAllPaths() = 0;
    // True when the user's visible tree changed.
    virtual bool ResetShares(const std::vector<ShareAccess>& shares) = 0;
    virtual bool ResetCurrentShares() = 0;
    virtual bool GetSharedTo(const FileId& id, std::vector<boost::uuids::uuid>* principals) const = 0;
    virtual ResolverPerformance GetResolverPerformance() = 0;
};
