#pragma once
// PinningManagerBase: the pinned entries of a volmark (kept local with their data), as the file system
// actor and its namespace layer drive them. The actor owns one (made by its component factory) and calls
// it from its own execution; operations may suspend the actor's coroutine.
//
//   Init(preloader)                 the pin preloader actor, once it exists
//   Pin / Unpin / IsPinned          an entry and its subtree; IsPinned also for entries below a pinned one
//   HasPinnedEntries                the pinned set is not empty
//   GetPinnedRootIds / ...Info      the pinned roots (their ids, or path, id and kind 0)
//   GetPinnedState(paths)           one state per path, in order
//   RestartPinningState(id)         the entry's preloader again: pin when pinned, unpin when not
//   OnSyncStart / OnSyncEnd         a full synchronisation stops, then restarts, every pin preloader
//   On...                           the namespace changes, mounts and cache switches the actor reports
//   OnAccessChanged                 re-checks what stays reachable after the user's access changed

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "Common/FileId/FileId.h"
#include "Common/FileSystem/FsEntry.h"
#include "FileSystem/PreHydration/PinningTypes.h"
#include "Metadata/FsEntryState.h"

class ActorRefBase;

class PinningManagerBase
{
public:
    virtual ~PinningManagerBase() = default;
    virtual void OnAccessChanged() = 0;

    virtual void Init(std::weak_ptr<ActorRefBase> preloader) = 0;
    virtual void Pin(const FileId& id) = 0;
    virtual void Unpin(const FileId& id) = 0;
    virtual bool IsPinned(const FileId& id) = 0;
    virtual bool HasPinnedEntries() const = 0;
    virtual std::vector<FileId> GetPinnedRootIds() const = 0;
    virtual std::vector<PinnedEntryInfo> GetPinnedRootInfo() const = 0;
    virtual std::vector<EntryPinState> GetPinnedState(const std::vector<boost::filesystem::path>& paths) = 0;
    virtual void RestartPinningState(const FileId& id) = 0;
    virtual void OnSyncStart() = 0;
    virtual void OnSyncEnd() = 0;
    virtual bool SyncInProgress() const = 0;
    virtual void OnFsEntryCreated(const FileId& id, FsEntry::Type type) = 0;
    virtual void OnFsEntryMoved(const FileId& moved, const FileId& sourceParent, const FileId& destinationParent) = 0;
    virtual void OnFsEntryDeleted(const FileId& id) = 0;
    virtual void OnRemoteFsEntryCreated(const FileId& id) = 0;
    virtual void OnRemoteFsEntryMoved(const FileId& id) = 0;
    virtual void OnFsEntryInvalidated(const FileId& id) = 0;
    virtual void StartAllPreloaders() = 0;
    virtual void OnMount() = 0;
    virtual void OnUnmount() = 0;
    virtual void OnCacheEnabled() = 0;
    virtual void OnCacheDisabled() = 0;
};
