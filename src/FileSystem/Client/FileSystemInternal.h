#pragma once
// FileSystemInternal: the file system actor's interface for the engine's own components. So far the two
// directory queries of the block prefetcher; both run on the file system actor and are awaited by the
// caller.

#include <cstdint>
#include <vector>

#include "Common/FileId/FileId.h"

class FileSystemInternal
{
public:
    virtual ~FileSystemInternal() = default;
    // The file id of the entry's parent directory, as the file system's path manager knows it.
    virtual FileId GetEntryParentId(const FileId& entry, unsigned int snapshotId) = 0;
    // Checks that the user may read the directory, lists its entries in the file system's sorted order
    // and returns their file ids, at most `count` of them (0: all).
    virtual std::vector<FileId> ReadDirForPrefetch(const FileId& directory, unsigned int count,
                                                   unsigned int snapshotId) = 0;
};
