#pragma once
// BlockStore::BlockVersion and BlockStore::BlockVersionRequest: the stored version of a block, and the
// question "which versions does the layout hold for these blocks" (the answer overwrites each version).

#include <cstdint>
#include <vector>

#include "Common/BasicTypes/Version.h"
#include "Common/FileId/FileId.h"

namespace BlockStore
{

struct BlockVersion
{
    uint32_t blockId = 0;
    Version version;

    bool operator==(const BlockVersion& other) const = default;
};

struct BlockVersionRequest
{
    FileId fileId;
    std::vector<BlockVersion> versions;
};

} // namespace BlockStore
