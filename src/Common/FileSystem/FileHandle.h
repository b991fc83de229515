#pragma once
// FileHandle: an open entry as the engine hands it out. Copyable; a copy stays usable for engine calls.
// Every handle the engine makes takes its handle id from the process-wide counter nextHandleId, which
// starts at 1, so no two handles of one process share an id and 0 never names an open entry.
//
// The engine opens every handle with both marks clear; whoever reads or writes through the handle (the
// SDK's table of open files) sets them, and the marks decide which audit events the handle's close
// raises. The path is the entry's volmark path as the handle was opened.
//
// Stream form: "File id: " <file id> " file handle: " <handle>, then " (snapshot: " <snapshot> ")" when
// the handle belongs to a snapshot (snapshot id not all ones).

#include <atomic>
#include <cstdint>
#include <ostream>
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
    bool read = false;    // the file was read through the handle
    bool written = false; // the file was written through the handle
    std::string path;

    // The next handle id to hand out; NewHandleId takes it and moves it on.
    static inline std::atomic<uint64_t> nextHandleId{1};
    static uint64_t NewHandleId() { return nextHandleId.fetch_add(1, std::memory_order_relaxed); }
};

inline std::ostream& operator<<(std::ostream& os, const FileHandle& handle)
{
    os << "File id: " << handle.fileId << " file handle: " << handle.handle;
    if (handle.snapshotId != 0xFFFFFFFF)
        os << " (snapshot: " << handle.snapshotId << ")";
    return os;
}
