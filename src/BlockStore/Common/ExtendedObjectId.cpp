#include "BlockStore/Common/ExtendedObjectId.h"

namespace BlockStore
{

std::ostream& operator<<(std::ostream& os, const ExtendedObjectId& id)
{
    os << "(" << id.fileId;
    if (id.snapshotId != LIVE_SNAPSHOT_ID)
        os << ", snap" << id.snapshotId;
    return os << ")";
}

} // namespace BlockStore
