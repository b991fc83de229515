#pragma once
// FileHandle: an open file as the engine hands it out. Copyable; a copy stays usable for engine calls.

#include <cstdint>

#include "Common/FileId/FileId.h"
#include "Common/FileSystem/FsEntry.h"

struct FileHandle
{
    LinkId linkId;
    FileId fileId;
    uint64_t handle = 0;              // the engine's own handle number
    uint32_t snapshotId = 0xFFFFFFFF; // all ones outside snapshots
};
