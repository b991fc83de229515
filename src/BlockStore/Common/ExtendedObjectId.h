#pragma once
// BlockStore::ExtendedObjectId: the identity of a file's block space, a file id plus a snapshot id
// (0xFFFFFFFF, LIVE_SNAPSHOT_ID, is the live file). It keys cache pages, memory-cache entries and range
// locks.
//
// Order: file id (FileId order), then snapshot id as unsigned, so the live file sorts after every snapshot
// of the same file. Only the live id equals a plain FileId. Text: "(" file id [", snap" n] ")".

#include <cstdint>
#include <functional>
#include <ostream>

#include "Common/FileId/FileId.h"
#include "Common/Utils/NumericUtils.h"

namespace BlockStore
{

constexpr uint32_t LIVE_SNAPSHOT_ID = 0xFFFFFFFF;

struct ExtendedObjectId
{
    FileId fileId;
    uint32_t snapshotId = LIVE_SNAPSHOT_ID;

    ExtendedObjectId() = default;
    ExtendedObjectId(const FileId& file) : fileId(file) {}
    ExtendedObjectId(const FileId& file, uint32_t snapshot) : fileId(file), snapshotId(snapshot) {}

    bool IsNil() const { return fileId.IsNil() && snapshotId == LIVE_SNAPSHOT_ID; }
    bool IsLive() const { return snapshotId == LIVE_SNAPSHOT_ID; }

    bool operator==(const FileId& file) const { return fileId == file && snapshotId == LIVE_SNAPSHOT_ID; }
    bool operator==(const ExtendedObjectId& other) const
    {
        return fileId == other.fileId && snapshotId == other.snapshotId;
    }
    bool operator!=(const ExtendedObjectId& other) const { return !(*this == other); }
    bool operator<(const ExtendedObjectId& other) const
    {
        if (fileId != other.fileId)
            return fileId < other.fileId;
        return snapshotId < other.snapshotId;
    }
};

std::ostream& operator<<(std::ostream& os, const ExtendedObjectId& id);

} // namespace BlockStore

template <> struct std::hash<BlockStore::ExtendedObjectId>
{
    size_t operator()(const BlockStore::ExtendedObjectId& id) const noexcept
    {
        return static_cast<size_t>(BoostHashCombineUint32(id.fileId.ToExternal().value, id.snapshotId));
    }
};
