#pragma once
// BlockStore::FileSystemDirectoryQueries: how the prefetcher stage asks the file system actor about
// directories. The file system layer (above the block store) implements it by awaiting its own interface
// on the actor, and registers it when its library is initialised; without a registration the prefetcher
// knows no directories.
//
// Both calls run on the calling actor's coroutine and may suspend; their errors reach the caller.

#include <cstdint>
#include <memory>
#include <vector>

#include "Common/FileId/FileId.h"

class ActorRefBase;

namespace BlockStore
{

class FileSystemDirectoryQueries
{
public:
    virtual ~FileSystemDirectoryQueries() = default;
    // The file id of the entry's parent directory.
    virtual FileId AwaitGetEntryParentId(const std::shared_ptr<ActorRefBase>& fileSystem, const FileId& entry,
                                         uint32_t snapshotId) = 0;
    // The directory's file ids in the file system's order, at most `count` (0: all), after checking that the
    // user may read it.
    virtual std::vector<FileId> AwaitReadDirForPrefetch(const std::shared_ptr<ActorRefBase>& fileSystem,
                                                        const FileId& directory, uint32_t count,
                                                        uint32_t snapshotId) = 0;

    // The process-wide implementation (thread-safe); null until one is registered.
    static void Register(std::shared_ptr<FileSystemDirectoryQueries> queries);
    static std::shared_ptr<FileSystemDirectoryQueries> Get();
};

} // namespace BlockStore
