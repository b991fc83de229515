#pragma once
// FileSystemExtended: lookups by id and status queries of the engine, the REST handlers and the pinning
// and pre-hydration managers. Served by the file system actor like FileSystem (see there for how callers
// reach it and how failures are reported). The operations keep their order: it is the order of the
// interface's slots.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "Common/FileId/FileId.h"
#include "Common/FileId/LinkId.h"
#include "Common/FileSystem/FsEntry.h"
#include "FileSystem/Client/FileSystem.h"
#include "FileSystem/PreHydration/PinningTypes.h"
#include "FileSystem/PreHydration/PreHydrationTypes.h"
#include "Metadata/FsEntryState.h"

// An entry asked for by its id, with its parent and name as a fallback when the id alone does not find it
// (the name may be given encrypted).
struct GetEntryHintParams
{
    FileId parentId;
    FileId entryId;
    std::string nameHint;
    bool nameEncrypted = false;
};

class FileSystemExtended
{
public:
    // Every snapshot: the live tree.
    static constexpr uint32_t ALL_SNAPSHOTS = 4294967295u;

    using path = boost::filesystem::path;

    virtual ~FileSystemExtended() = default;
    // The entry's path inside the volmark, without a leading "/".
    virtual path GetEntryPath(const FileId& id, uint32_t snapshot) = 0;
    // True when `subtreeRoot` is a proper ancestor of `entry`.
    virtual bool IsInSubtree(const FileId& subtreeRoot, const FileId& entry) = 0;
    virtual FsEntry GetEntryByIdOptionallyDecrypted(const FileContext& context) = 0;
    virtual FsEntry GetEntryWithParentIdHint(const GetEntryHintParams& params) = 0;
    virtual std::vector<FsEntryState> GetEntriesState(const std::vector<path>& paths) = 0;
    virtual std::vector<PinnedEntryInfo> GetPinnedRootsInfo() = 0;
    // One entry per pre-hydration the preload manager knows, with its path ("/" for the root); roots whose
    // id no longer resolves are left out.
    virtual std::vector<PreHydrationEntryInfo> GetPreHydrationRoots() = 0;
    virtual FsEntryState::RemoteData GetRemoteUploadState(const path& p) = 0;
    // The direct link of the entry at the path, in the given link version (only 1 exists).
    virtual std::string GetDirectLink(const path& p, int32_t linkVersion) = 0;
    virtual bool IsExternalFile(const path& p, uint32_t snapshot) = 0;
    virtual std::vector<LinkId> GetEntryLinkIds(const INodeId& node) const = 0;
};
