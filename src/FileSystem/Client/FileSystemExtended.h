#pragma once
// FileSystemExtended: the engine's queries by file id that the plain FileSystem interface lacks.
// Blocking, like FileSystem; failures are the engine's exceptions.

#include <cstdint>
#include <string>
#include <vector>

#include "Common/FileId/FileId.h"
#include "FileSystem/PreHydration/PreHydrationTypes.h"

class FileSystemExtended
{
public:
    // Every snapshot: the live tree.
    static constexpr uint32_t ALL_SNAPSHOTS = 4294967295u;

    virtual ~FileSystemExtended() = default;
    // The entry's path inside the volmark, without a leading "/".
    virtual std::string GetEntryPath(const FileId& id, uint32_t snapshot) = 0;
    // One entry per pre-hydration the preload manager knows, with its path ("/" for the root); roots whose
    // id no longer resolves are left out.
    virtual std::vector<PreHydrationEntryInfo> GetPreHydrationRoots() = 0;
};
