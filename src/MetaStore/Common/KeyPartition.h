#pragma once
// The partition numbers of the metadata store: the first element of every stored key (an unsigned 8-bit
// tuple element) names the partition the key belongs to.
//
//   number  name              kept by
//      0    "__empty__"       nobody; lowest partition of the hash stage's data range
//      1    "App"             the application: every application record and range
//     21    "VerModTime"      the version stage: per-node time records
//     41    "HubTimeClient"   the synchronizer      42 "SyncTimeServer"   43 "SyncTimeIndex"
//     44    "GcTime"          the synchronizer      45 "GcRetention"
//     61    "SnapPhys"        the snapshot stage    62 "SnapView"
//     81    "CacheRange"      the metadata cache    82 "Floating"  83 "SoftPin"  84 "HardPin"
//     85    "StaleTime"       the metadata cache    86 "Counters"
//    101    "Checksum"        the hash stage: the checksum record
//
// Partitions up to LAST_APP_VISIBLE are visible to applications; every later one is internal.

#include <cstdint>

struct KeyPartition
{
    enum : uint8_t
    {
        Empty = 0,
        App = 1,
        VerModTime = 21,
        HubTimeClient = 41,
        SyncTimeServer = 42,
        SyncTimeIndex = 43,
        GcTime = 44,
        GcRetention = 45,
        SnapPhys = 61,
        SnapView = 62,
        CacheRange = 81,
        Floating = 82,
        SoftPin = 83,
        HardPin = 84,
        StaleTime = 85,
        Counters = 86,
        Checksum = 101,
    };

    static constexpr uint8_t LAST_APP_VISIBLE = 20;

    // The fixed name of a partition number; "Unknown" for a number without one.
    static const char* ToString(uint8_t partition);
};

// The partitions the hash stage checksums: every partition below the checksum partition.
struct KeyPartitionHash
{
    static constexpr uint8_t FIRST = KeyPartition::Empty;
    static constexpr uint8_t LAST = KeyPartition::Checksum - 1;
};
