#pragma once
// FileSystemInternal: requests of the engine's own actors (pinning, prefetching, locking, the file store)
// to the file system actor. Served like FileSystem; callers await them. The operations keep their order:
// it is the order of the interface's slots.

#include <cstdint>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "Common/FileId/FileId.h"
#include "Common/FileSystem/FileHandle.h"
#include "Common/FileSystem/FsEntry.h"
#include "FileSystem/Client/FileSystem.h"
#include "FileSystem/Locking/PrelockListGen.h"
#include "Metadata/FileMetadata.h"
#include "Metadata/FileSystemManagerBase.h"
#include "Metadata/RawFileSystemManagerCommon.h"

class FileSystemInternal
{
public:
    using path = boost::filesystem::path;

    virtual ~FileSystemInternal() = default;
    virtual FileId GetEntryId(const path& p, bool resolveLink) = 0;
    virtual FsEntry::Type GetEntryType(const path& p, bool resolveLink) = 0;
    // The file id of the entry's parent directory, as the file system's path manager knows it.
    virtual FileId GetEntryParentId(const FileId& entry, unsigned int snapshotId) = 0;
    virtual FileHandle CreateInternalFile(const path& p, const FileSystem::LockingOptions& options) = 0;
    virtual PreloadDirEntriesResult ReadDirForPinning(const FileId& directory, uint32_t snapshotId) = 0;
    // Checks that the user may read the directory, lists its entries in the file system's sorted order
    // and returns their file ids, at most `count` of them (0: all).
    virtual std::vector<FileId> ReadDirForPrefetch(const FileId& directory, unsigned int count,
                                                   unsigned int snapshotId) = 0;
    virtual RawFileSystemManagerCommon::FsEntryResult GetEncryptedEntry(const FileId& id, uint32_t snapshotId) = 0;
    virtual PrelockListGen::FilePrelockList ListLockableSiblings(const FileId& file) = 0;
    virtual PrelockListGen::FilePrelockList GenerateFutureFileIds(uint64_t count) = 0;
    virtual void ImposePullDataBarrier(const VecFileIds& ids) = 0;
    virtual bool GetFileMetadata(const FileId& id, FileMetadata* out) const = 0;
    virtual void FillOsAttributes(FsEntry* entry) const = 0;
    virtual bool FillMetadata(FsEntry* entry) const = 0;
};
