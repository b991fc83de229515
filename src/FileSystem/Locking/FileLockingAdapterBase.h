#pragma once
// FileLockingAdapterBase: the file locks that the file system actor takes, through the locking client that
// serves the volmark's format. The actor owns one adapter (made by its component factory) and calls it on
// its own coroutine; every call may suspend while the locking actor answers.
//
//   Initialize(self)            once, from the actor's start, with the actor's weak reference
//   AwaitCheckpoint             returns once every earlier call to the locking actor was processed
//   LockByteRange / Unlock...   byte ranges of an open file (its parent id given)
//   LockFolder(folder)          a folder lock (strongly consistent create, destination of a move)
//   CanBeDeleted(id, parent)    the locking service's consent to delete the entry
//   ClearLocks(handle, parent)  every whole-file and byte-range lock held through the handle
//   LockFile / ...ExclPerNode   the whole-file lock of an open file
//
// A guard tells whether the lock or consent was granted; Unlock releases what a granted guard holds (on
// formats that hold anything) and may suspend. Destroying a guard does not unlock: the owner calls Unlock
// in its clean-up. Refusals are answers (false, a failed guard); errors of the locking service are thrown.

#include <memory>

#include "Common/FileId/FileId.h"
#include "Common/FileSystem/FileHandle.h"
#include "FileSystem/Locking/FileLockParams.h"
#include "FileSystem/Locking/FileLockingHint.h"
#include "FileSystem/Locking/PrelockListGen.h"
#include "KeyRangeLocking/LockType.h"

class ActorRefBase;

class FileLockingAdapterBase
{
public:
    class FileLockGuard
    {
    public:
        virtual ~FileLockGuard() = default;
        virtual bool IsSuccess() const = 0;
        virtual void Unlock() = 0;
    };

    virtual ~FileLockingAdapterBase() = default;
    virtual void Initialize(std::weak_ptr<ActorRefBase> fileSystem) = 0;
    virtual void AwaitCheckpoint() = 0;
    virtual bool LockByteRange(const LockFileParams& params, const FileId& parent) = 0;
    virtual void UnlockByteRange(const UnlockFileParams& params, const FileId& parent) = 0;
    virtual std::unique_ptr<FileLockGuard> LockFolder(const FileId& folder) = 0;
    virtual std::unique_ptr<FileLockGuard> CanBeDeleted(const FileId& id, const FileId& parent) = 0;
    virtual void ClearLocks(const FileHandle& handle, const FileId& parent) = 0;
    virtual bool LockFile(const FileHandle& handle, KeyRangeLocking::LockType type, const FileId& parent,
                          const PrelockListGen::Func& prelock, FileLocking::Hint hint) = 0;
    virtual bool LockFileExclPerNode(const FileHandle& handle, const FileId& parent) = 0;
};
