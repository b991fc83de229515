#pragma once
// BlockStore::PageDescriptor: the record of one cache page, as the bookkeeping stores it and every part of
// the cache passes it around. The unset values (page id, block id and stored bytes all ones) mark a field
// that nothing has filled in; dataSize is carried but never stored.
//
// Text form: "Page(objectId=" file ", snapshotId=" n ", pageId=" ... ", blockId=" ... ", storedBytes=" ...
// ", checksum=" upper-case hex ", version=" ... ", modTime=" ... ", pinned=" 1|0 ")".

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "BlockStore/Common/ExtendedObjectId.h"
#include "Common/BasicTypes/Version.h"

namespace BlockStore
{

struct PageDescriptor
{
    static constexpr uint64_t UNSET_PAGE = std::numeric_limits<uint64_t>::max();
    static constexpr uint32_t UNSET_BLOCK = std::numeric_limits<uint32_t>::max();
    static constexpr uint32_t UNSET_BYTES = std::numeric_limits<uint32_t>::max();

    ExtendedObjectId objectId;
    uint64_t pageId = UNSET_PAGE;
    uint32_t blockId = UNSET_BLOCK;
    uint32_t storedBytes = UNSET_BYTES;
    std::string checksum;
    Version version = Version::Zero;
    bool pinned = false;
    uint64_t modTime = 0;
    uint64_t dataSize = 0;

    bool IsDirty() const { return modTime != 0; }
    bool operator==(const PageDescriptor&) const = default;
};

std::ostream& operator<<(std::ostream& os, const PageDescriptor& page);

} // namespace BlockStore
