#pragma once
// What the cache engine asks of the data cache actor that owns it, handed to the engine at open in
// CacheOpenParams. The engine keeps the pointers and owns none of them; all are called from the actor's
// own coroutines.

#include <cstdint>

#include "Common/Exception/CommonExceptions.h"
#include "Common/FileId/FileId.h"

struct FileMetadataOperation;

namespace BlockStore
{

// Growth and the configured size of the cache file.
class CacheResizeHelper
{
public:
    virtual ~CacheResizeHelper() = default;
    // Schedules a resize of the cache after `delayMs`; only schedules.
    virtual void TryResizeCache(uint64_t delayMs) = 0;
    // A compaction ended; `pinsDropped` when pinned pages were dropped by it.
    virtual void CompactFinished(bool pinsDropped) = 0;
    // Whether the file should grow now; when it should and `newPageCount` is not null, the target count.
    virtual bool ShouldRequestExpand(uint64_t initializedPages, uint64_t totalPages, uint64_t* newPageCount) const = 0;
    // The size the user configured, in bytes.
    virtual uint64_t GetConfiguredSize() const = 0;
    // Free and total bytes of the volume holding the cache; false when they cannot be learned.
    virtual bool AvailableSpace(uint64_t* available, uint64_t* total) const = 0;
};

class CacheUpgradeHelper
{
public:
    virtual ~CacheUpgradeHelper() = default;
    virtual void UpgradeSizeSetting(uint32_t oldVersion, uint64_t capacityBytes) = 0;
};

// Rebuilds this node's local file metadata from the operations that rode in unflushed pages.
class FileNodeUpdater
{
public:
    virtual ~FileNodeUpdater() = default;
    virtual void ClearLocalMetadata() = 0;
    virtual void UpdateLocalMetadata(const FileId& file, const FileMetadataOperation& operation) = 0;
    // Applies a written-back page's operation to the file's global metadata; InvalidKeyException for a
    // file that no longer exists.
    virtual void UpdateGlobalMetadata(const FileId& file, const FileMetadataOperation& operation)
    {
        VELOR_THROW(NotImplementedException("This operation is not implemented."), file);
    }
};

// Used by the write-back scheduler and the invalidation driver; the engine only passes them on.
class DeferredUpdateHelper;
class InvalidationScheduler;

struct CacheOpenParams
{
    DeferredUpdateHelper* updateHelper = nullptr;
    CacheUpgradeHelper* upgradeHelper = nullptr;
    FileNodeUpdater* fileNodeUpdater = nullptr;
    CacheResizeHelper* resizeHelper = nullptr;
    InvalidationScheduler* invalidationScheduler = nullptr;
};

} // namespace BlockStore
