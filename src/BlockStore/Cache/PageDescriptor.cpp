#include "BlockStore/Cache/PageDescriptor.h"

#include "Common/Utils/StringUtils.h"

namespace BlockStore
{

std::ostream& operator<<(std::ostream& os, const PageDescriptor& page)
{
    return os << "Page(objectId=" << page.objectId.fileId << ", snapshotId=" << page.objectId.snapshotId
              << ", pageId=" << page.pageId << ", blockId=" << page.blockId << ", storedBytes=" << page.storedBytes
              << ", checksum=" << string2hex(page.checksum) << ", version=" << page.version
              << ", modTime=" << page.modTime << ", pinned=" << (page.pinned ? 1 : 0) << ")";
}

} // namespace BlockStore
