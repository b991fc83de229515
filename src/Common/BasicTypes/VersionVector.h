#pragma once
// VersionVector: one Version per node, kept sorted by node id with at most one entry per node; the
// synchronisation clock of the versioned key store. A node without an entry counts as counter 0, and an
// entry whose counter is 0 means the same as no entry: every comparison (Equal, LessThan, LessOrEqual)
// ignores zero entries, so {1:5} and {1:5, 2:0} are equal and neither is less than the other.
//
// Serialised form (little-endian):
//
//   | count: u64 | count x Version (12 bytes each with key stack 3), in node order |
//
// Deserialize checks every length before it reads and refuses entries that are not in strictly
// increasing node order (such bytes would break the lookups, which are binary searches).
//
// A plain value without locks.

#include <cstdint>
#include <ostream>
#include <vector>

#include "Common/BasicTypes/Version.h"

class VersionVector
{
public:
    using Entries = std::vector<Version>;
    using iterator = Entries::iterator;
    using const_iterator = Entries::const_iterator;

    VersionVector() = default;
    // Entries in any order; duplicates keep the larger counter.
    VersionVector(std::initializer_list<Version> versions);

    bool Contains(NodeId node) const;
    // The node's counter, 0 when it has no entry. Inserts nothing.
    uint64_t operator[](NodeId node) const;

    // Sets `position` to the first entry whose node is not below `node`; true when that entry is the node's.
    bool GetInsertPosition(NodeId node, iterator& position);
    bool GetInsertPosition(NodeId node, const_iterator& position) const;

    // Inserts a new entry; throws VersionIdError when the node already has one.
    iterator Add(const Version& version);
    // Replaces the node's counter; throws VersionIdError when the node has no entry.
    void Update(NodeId node, uint64_t counter);

    // Keeps the larger counter for the node, inserting it when absent.
    VersionVector& operator+=(const Version& version);
    // Merge: the larger counter per node of either vector.
    VersionVector& operator+=(const VersionVector& other);

    // Pointwise comparisons with missing and zero entries read as 0.
    bool LessOrEqual(const VersionVector& other) const;
    bool LessThan(const VersionVector& other) const;
    bool Equal(const VersionVector& other) const;

    // The sum of all counters, modulo 2^64.
    uint64_t Sum() const;

    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    iterator begin() { return m_entries.begin(); }
    iterator end() { return m_entries.end(); }
    const Entries& GetEntries() const { return m_entries; }

    // Appends the serialised form at `offset` through the buffer's Copy; returns the offset after it.
    size_t Serialize(MutableBufferBase* buffer, size_t offset) const;
    size_t GetSerializedSize() const { return 8 + m_entries.size() * Version::GetByteLength(); }

    // A range shorter than 8 bytes throws std::bad_cast; one too short for the counted entries throws
    // SerializationException "Unable to deserialize Version"; entries out of node order throw
    // SerializationException "Unable to deserialize VersionVector".
    static VersionVector Deserialize(const MemRange& range);

    static const VersionVector ZERO;

private:
    Entries m_entries;
};

std::ostream& operator<<(std::ostream& os, const VersionVector& vector);
