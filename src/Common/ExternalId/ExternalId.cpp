#include "Common/ExternalId/ExternalId.h"

#include "Common/FileId/FileId.h"
#include "Common/Volmark/DaemonContext.h"

ExternalId ExternalId::Make(const FileId& id, KeyStackVersion keyStack)
{
    const uint64_t node = id.GetVersion().GetNodeId();
    const uint64_t counter = id.GetVersion().GetValue();
    if (keyStack < KeyStackV3)
        return ExternalId(((node & 0xFFFF) << 48) | (counter & 0xFFFFFFFFFFFFull));
    return ExternalId((node << 32) | (counter & 0xFFFFFFFFull));
}

ExternalId ExternalId::Make(const FileId& id)
{
    return Make(id, CurrentKeyStackVersion());
}
