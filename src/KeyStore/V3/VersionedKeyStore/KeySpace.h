// The record layout of the versioned key store over one checksummed byte store. Every key is a tuple in
// the fixed element encoding; its first element, a u8, names the key space:
//
//   space  record           key                                                   value
//   0      meta             [0, sub-key, ...]                                     raw bytes per sub-key
//   1      live state       [1, (inner key), Version v, Version c]                the inner value
//   2      deletion         [2, (inner key), Version v, Version c]                empty
//   3      snapshot         [3, u32 snap, (inner key), Version v, Version c, u8 space]  the copied value
//   255    version index    [255, Version v, (inner key), Version c (, u32 snap)] 1 byte: the space, 1 or 2
//
//   (inner key) is a sub-tuple element: tag 7, u16 length, the inner tuple's bytes (at most 65535);
//   Version is tag 5, the counter (u64 LE), then the node (u32 LE); v is the version of the write that made
//   the record, c the version at which the inner key was first written.
//
//   meta sub-keys   [0, 0] the checksum record of the byte store (never written here)
//                   [0, 1] sync time: u64 LE count, then count x (u64 counter, u32 node)
//                   [0, 2, u64 ms] garbage-collection marker      [0, 3] retention time
//                   [0, 4, u32 node] full-sync limit               [0, 6, byte range name] atomic counter
//                   5 and every sub-key above 6 are free
//
// Index records ascend by writing node, then counter, then inner key, so each node's writes form one
// counter-ordered run and a run of equal versions is one transaction. All functions are stateless.
#pragma once

#include "Common/BasicTypes/Version.h"
#include "Common/Tuple/Tuple.h"
#include "KeyStore/Common/KeyRange.h"

#include <cstdint>
#include <string>

namespace V3
{
namespace KeySpaceId
{
constexpr uint8_t Meta = 0;
constexpr uint8_t Live = 1;
constexpr uint8_t Deleted = 2;
constexpr uint8_t Snapshot = 3;
constexpr uint8_t Version = 255;
} // namespace KeySpaceId

constexpr uint32_t NO_SNAPSHOT_ID = 0xFFFFFFFF;

class KeySpaceState
{
public:
    // [space, (inner), version, creation].
    static Tuple Create(uint8_t space, const ConstTuple& inner, const Version& version, const Version& creation);
    // Every record of inner keys begin..end in one space: [s, (begin), min] .. [s, (end), max].
    static KeyRange MakeRange(uint8_t space, const ConstTuple& begin, const ConstTuple& end);
};

class KeySpaceVersion
{
public:
    // [255, version, (inner), creation], with a u32 snapshot id appended unless it is NO_SNAPSHOT_ID.
    static Tuple Create(const ConstTuple& inner, const Version& version, const Version& creation,
                        uint32_t snapshotId = NO_SNAPSHOT_ID);
    // [space, element 2, element 1, element 3] of an index key.
    static Tuple ToStateKey(const ConstTuple& versionKey, uint8_t space);
    // [3, snapshot, element 2, element 1, element 3, space].
    static Tuple ToSnapshotKey(uint32_t snapshotId, const ConstTuple& versionKey, uint8_t space);
    // The state or snapshot key an index record stands for, with the space byte it holds.
    static Tuple ToRecordKey(const ConstTuple& versionKey, uint8_t space);
    // Node, then counter, then inner key (case-sensitive); creation time and snapshot id take no part.
    static bool LessThan(const ConstTuple& a, const ConstTuple& b);
    // The index records of node n with counters from..to: [255, (n, from), min] .. [255, (n, to), max].
    static KeyRange MakeNodeRange(NodeId node, uint64_t from, uint64_t to);
    // The whole index: [255, min] .. [255, max].
    static KeyRange MakeWholeRange();
};

class KeySpace
{
public:
    // The index key of a state or snapshot key.
    static Tuple ToVersionKey(const ConstTuple& key);
    // The version of the write that made a record of any space (Zero for meta records).
    static Version GetRecordVersion(const ConstTuple& key);
    // The inner key of a state, snapshot or index key.
    static ConstTuple GetInnerKey(const ConstTuple& key);
    static uint8_t GetSpace(const ConstTuple& key);
};

class KeySpaceMeta
{
public:
    static Tuple GetSyncTimeKey();
    static Tuple GetGcMarkerKey(uint64_t millis);
    static KeyRange GetGcMarkerRange(uint64_t fromMillis, uint64_t toMillis);
    static Tuple GetRetentionTimeKey();
    static Tuple GetFullSyncLimitKey(NodeId node);
    static Tuple GetAtomicCounterKey(const std::string& name);
    static KeyRange GetAtomicCounterRange();
    // Element 2 of a counter key; AssertionFailedException when the key has fewer than three elements.
    static std::string GetAtomicCounterName(const ConstTuple& key);
};
} // namespace V3
