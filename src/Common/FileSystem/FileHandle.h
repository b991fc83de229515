#pragma once
// FileHandle: an open entry as the engine hands it out. Copyable; a copy stays usable for engine calls.
// Every handle the engine makes takes its handle id from the process-wide counter nextHandleId, which
// starts at 1, so no two handles of one process share an id and 0 never names an open entry.

#include <atomic>
#include <cstdint>
#include <string>

#include "Common/FileId/FileId.h"
#include "Common/FileId/LinkId.h"
#include "Common/FileSystem/FsEntry.h"

struct FileHandle
{
    LinkId linkId;
    FileId fileId;
    uint64_t handle = 0;              // the engine's own handle number
    uint32_t snapshotId = 0xFFFFFFFF; // all ones outside snapshots
    FsEntry::Type type = FsEntry::None;
    std::string name;

    // The next handle id to hand out; NewHandleId takes it and moves it on.
    static inline std::atomic<uint64_t> nextHandleId{1};
    static uint64_t NewHandleId() { return nextHandleId.fetch_add(1, std::memory_order_relaxed); }
};
