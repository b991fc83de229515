#pragma once
// BlockStore::IOStatsUpdater: one node's running totals of object store and HTTP traffic, kept in memory
// and written under the node's id into a tuple key store, where the records of all nodes meet, so that
// any node can sum the totals of the volmark.
//
// Stored records, one per node, type and sub-type (IOStats.h):
//   key    (4, 1, node id, type) or (4, 1, node id, type, sub-type): u8, u8, u32, u8[, u8]
//   value  (total): one u64 (key stack 1: the 8 raw bytes, little-endian); the total is written, never a
//          difference
// All records lie in the range of keys that begin with (4, 1).
//
// Counter states: clean -> changed (an increment) -> being written (a flush) -> clean after the commit,
// unless an increment made it changed again meanwhile; a failed write makes it changed again. Every
// changed counter is written in a batch of its own; a failure stops the flush and propagates, and the
// next flush writes what is left.
//
// AwaitInit reads the stored records of this node, so a restarted node continues its totals. Not
// thread-safe: one owner (the log store actor), whose coroutines may increment while a flush waits in
// the store; the states keep those increments.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "BlockStore/Common/IOStats.h"
#include "Common/BasicTypes/Version.h"
#include "Common/Tuple/Tuple.h"
#include "Common/Volmark/VolmarkVersion.h"

class TupleKeyStore;

namespace BlockStore
{

class IOStatsUpdater
{
public:
    // One Type per GetStat field, in the field order.
    using GetStatDescriptor = std::array<IOStats::Type, 6>;
    static const GetStatDescriptor objectStoreDescriptor;
    static const GetStatDescriptor httpDescriptor;

    // `store` is not owned and outlives the updater; nothing is read until AwaitInit.
    IOStatsUpdater(NodeId nodeId, TupleKeyStore* store, VolmarkVersion version);

    void AwaitInit();
    void IncrementPutStats(uint64_t requests, uint64_t bytes);
    void IncrementGetStats(const IOStats::GetStat& stat);
    void IncrementHttpGetStats(const IOStats::GetStat& stat);
    void IncrementHttpFileGetStats(const IOStats::GetStat& stat);
    void AwaitFlush();
    // The stored totals of every node (this node's changes count after its next flush).
    IOStats AwaitGetAggregatedStats();

    // The key of one record.
    static Tuple MakeKey(NodeId nodeId, uint8_t type, std::optional<IOStats::SubType> subType);
    static Tuple MakePrefix();

    // This node's running total of a counter (0 before AwaitInit).
    uint64_t GetValue(IOStats::Type type, std::optional<IOStats::SubType> subType = std::nullopt) const;

private:
    enum class State
    {
        Clean,
        Changed,
        Writing,
    };
    struct Stat
    {
        Tuple storeKey;
        uint64_t value = 0;
        State state = State::Clean;
    };
    // Type and sub-type, the absent sub-type ordered before sub-type 0.
    using Key = std::pair<uint8_t, std::optional<uint8_t>>;

    static Key KeyOf(uint8_t type, std::optional<IOStats::SubType> subType);
    void AwaitInitStat(uint8_t type, std::optional<IOStats::SubType> subType);
    void Increment(uint8_t type, std::optional<IOStats::SubType> subType, uint64_t amount);
    void IncrementGetStats(const GetStatDescriptor& descriptor, std::optional<IOStats::SubType> subType,
                           const IOStats::GetStat& stat);

    NodeId m_nodeId;
    TupleKeyStore* m_store;
    VolmarkVersion m_version;
    std::map<Key, Stat> m_stats;
};

} // namespace BlockStore
