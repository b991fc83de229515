#include "MetaStore/Common/KeyPartition.h"

const char* KeyPartition::ToString(uint8_t partition)
{
    switch (partition)
    {
    case Empty:
        return "__empty__";
    case App:
        return "App";
    case VerModTime:
        return "VerModTime";
    case HubTimeClient:
        return "HubTimeClient";
    case SyncTimeServer:
        return "SyncTimeServer";
    case SyncTimeIndex:
        return "SyncTimeIndex";
    case GcTime:
        return "GcTime";
    case GcRetention:
        return "GcRetention";
    case SnapPhys:
        return "SnapPhys";
    case SnapView:
        return "SnapView";
    case CacheRange:
        return "CacheRange";
    case Floating:
        return "Floating";
    case SoftPin:
        return "SoftPin";
    case HardPin:
        return "HardPin";
    case StaleTime:
        return "StaleTime";
    case Counters:
        return "Counters";
    case Checksum:
        return "Checksum";
    default:
        return "Unknown";
    }
}
