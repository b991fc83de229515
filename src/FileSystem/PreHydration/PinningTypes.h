#pragma once
// The values that pinning reports through the file system interfaces:
//
//   PinnedEntryInfo   one pinned root: its path, file id and kind (0 pinned by a request; the file system
//                     also reports kinds 1 and 2, and a root of kind 2 has no running pin preloader)
//   PinningOutcome    the result of a pin or an unpin: the file id of the entry
//
// Plain values.

#include <cstdint>
#include <string>

#include "Common/FileId/FileId.h"

struct PinnedEntryInfo
{
    std::string path;
    FileId id;
    uint8_t kind = 0;

    bool operator==(const PinnedEntryInfo& other) const = default;
};

struct PinningOutcome
{
    FileId id;
};
