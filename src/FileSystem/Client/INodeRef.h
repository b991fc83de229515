#pragma once
// INodeRefBase: how the file system actor serialises the work on one file node and counts its links.
// From V11 a node may be named by several links (hard links); its data and attributes go only with its
// last link, and nothing else may run on the node while that is decided:
//
//   auto guard = inodes.AcquireLock(file);            // 1. the node's lock
//   ... remove or replace the entry ...               // 2.
//   if (inodes.AwaitGetNumLinks(manager, file) == 0)  // 3.
//       ... tear the node down ...                    // 4.
//                                                     // 5. released with the guard
//
//   INodeRefOne       formats before V11: one link per node; locks nothing, counts 1
//   INodeRefCounter   V11 on: a coroutine mutex per file id over the actor; the manager's link count
//
// Used only from the owning actor's coroutines. The lock is not re-entrant.

#include <cstddef>
#include <cstdint>

#include "Actors/MutexMap.h"
#include "Common/FileId/FileId.h"

class FileSystemManagerBase;
class ResumableActor;

class INodeRefBase
{
public:
    virtual ~INodeRefBase() = default;
    virtual MutexMapGuard<FileId> AcquireLock(const FileId& file) const = 0;
    virtual uint64_t AwaitGetNumLinks(const FileSystemManagerBase* manager, const FileId& file) const = 0;
};

class INodeRefOne : public INodeRefBase
{
public:
    MutexMapGuard<FileId> AcquireLock(const FileId&) const override { return {}; }
    uint64_t AwaitGetNumLinks(const FileSystemManagerBase*, const FileId&) const override { return 1; }
};

class INodeRefCounter : public INodeRefBase
{
public:
    explicit INodeRefCounter(ResumableActor* owner) : m_locks(owner) {}

    MutexMapGuard<FileId> AcquireLock(const FileId& file) const override { return m_locks.AwaitLock(file); }
    uint64_t AwaitGetNumLinks(const FileSystemManagerBase* manager, const FileId& file) const override;
    // The nodes whose lock is held or awaited now (0 once every guard is gone).
    size_t LockedCount() const { return m_locks.Size(); }

private:
    mutable MutexMap<FileId> m_locks;
};
