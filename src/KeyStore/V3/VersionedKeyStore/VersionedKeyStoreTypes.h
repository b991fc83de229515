// Value types of the versioned key store shared with its callers: what a key update handler learns of a
// write, the statistics, the garbage-collection policies and the full-sync counters.
#pragma once

#include "Common/BasicTypes/Version.h"
#include "Common/Tuple/Tuple.h"
#include "KeyStore/V3/ConsistentKeyStore/ConsistentKeyStoreBase.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace V3
{
// One write as a key update handler sees it. `previousKey` is the state key the write replaced (empty when
// there was none); local writes always set `previousValue` (empty when there was no record); `value` is
// the value after any partial merge, empty for a delete; `keySpace` 1 for a put, 2 for a delete.
struct KeyUpdateInfo
{
    ConstTuple previousKey;
    std::optional<Tuple> previousValue;
    ConstTuple key;
    ConstTuple value;
    uint8_t keySpace = 0;
    Version version;
};

// Whatever the handler writes into the batch commits atomically with the write.
using KeyUpdateHandler = std::function<void(const KeyUpdateInfo&, ConsistentWriteBatchBase*)>;

enum class GarbageCollectionPolicy : uint32_t
{
    None = 0,
    Client = 1,
    Hub = 2,
};

// Times in microseconds; outstandingFlushes is not counted by this store (always 0).
struct VersionedKeyStoreStats
{
    uint64_t getIterators = 0;
    uint64_t commits = 0;
    uint64_t flushes = 0;
    uint64_t outstandingFlushes = 0;
    uint64_t totalGetIteratorTime = 0;
    uint64_t totalCommitTime = 0;
    uint64_t totalFlushTime = 0;
};

// Accumulated by the caller across the batches of one full synchronisation.
struct FullSyncStats
{
    uint64_t matchingKeys = 0;
    uint64_t deletedKeys = 0;
    uint64_t locallyUpdatedKeys = 0;
};
} // namespace V3
