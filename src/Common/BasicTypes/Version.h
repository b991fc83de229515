#pragma once
// Version: a logical time stamp, a counter (Value) produced by a node (NodeId).
//
// Serialised form (no tag, no length), widths by key-stack version, all little-endian:
//
//   key stack < 3:   | counter: 6 bytes | node: 2 bytes |            8 bytes
//   key stack 3:     | counter: 8 bytes | node: 4 bytes |           12 bytes
//
// e.g. node 7, counter 258 with key stack 3: 02 01 00 00 00 00 00 00 07 00 00 00.
// The packed 64-bit form is the first 8 serialised bytes read as a little-endian number (the counter alone
// from key stack 3 on). Text form: "<node>:<counter>" in decimal.
//
// The forms without a KeyStackVersion use the process-wide one (always 3 here); the others read and write
// older widths. Versions are small values, passed and copied by value; no locking.

#include <cstdint>
#include <ostream>
#include <string>

#include "Common/Buffers/BasicMutableBuffer.h"
#include "Common/Buffers/Range.h"
#include "Common/Buffers/SerializationException.h"
#include "Common/Volmark/DaemonContext.h"

VELOR_DECLARE_EXCEPTION(VersionError, std::runtime_error);
VELOR_DECLARE_EXCEPTION(VersionIdError, std::runtime_error);

// The node number of a version (unsigned 32 bits). The 100 ids above Max() are reserved; the last of them
// is also the invalid id.
struct NodeId
{
    uint32_t value = 0;

    constexpr NodeId() = default;
    constexpr NodeId(uint32_t v) : value(v) {}
    constexpr operator uint32_t() const { return value; }

    static size_t GetByteLength() { return GetByteLength(CurrentKeyStackVersion()); }
    static constexpr size_t GetByteLength(KeyStackVersion keyStack) { return keyStack < KeyStackV3 ? 2 : 4; }
    static uint32_t GetInvalidId(KeyStackVersion keyStack) { return keyStack < KeyStackV3 ? 0xFFFFu : 0xFFFFFFFFu; }
    static uint32_t GetInvalidId();
    static uint32_t ReservedMax(KeyStackVersion keyStack) { return GetInvalidId(keyStack); }
    static uint32_t ReservedMax();
    static uint32_t Max(KeyStackVersion keyStack) { return ReservedMax(keyStack) - 100; }
    static uint32_t Max();
};

// The counter of a version (unsigned 64 bits; 48 of them are stored below key stack 3).
struct Value
{
    uint64_t value = 0;

    constexpr Value() = default;
    constexpr Value(uint64_t v) : value(v) {}
    constexpr operator uint64_t() const { return value; }

    static size_t GetByteLength() { return GetByteLength(CurrentKeyStackVersion()); }
    static constexpr size_t GetByteLength(KeyStackVersion keyStack) { return keyStack < KeyStackV3 ? 6 : 8; }
    static uint64_t GetMax();
    static uint64_t GetMax(KeyStackVersion keyStack)
    {
        return keyStack < KeyStackV3 ? 0xFFFFFFFFFFFFull : 0xFFFFFFFFFFFFFFFFull;
    }
};

class Version
{
public:
    constexpr Version() = default;
    constexpr Version(NodeId node, uint64_t counter) : m_value(counter), m_nodeId(node.value) {}

    constexpr uint32_t GetNodeId() const { return m_nodeId; }
    constexpr uint64_t GetValue() const { return m_value; }

    std::string ToString() const;
    // "<node>:<counter>": leading blanks before the node and trailing blanks after the counter are allowed;
    // anything else that is not exactly two decimal numbers fitting 32 and 64 bits throws
    // InvalidArgumentException "Invalid Version: " + text.
    static Version FromString(const std::string& text);

    static size_t GetByteLength() { return GetByteLength(CurrentKeyStackVersion()); }
    static constexpr size_t GetByteLength(KeyStackVersion keyStack)
    {
        return Value::GetByteLength(keyStack) + NodeId::GetByteLength(keyStack);
    }

    // Writes the serialised form at `offset` through the buffer's Copy (which may grow a growable buffer);
    // returns the offset after it.
    size_t Serialize(MutableBufferBase* buffer, size_t offset) const;
    size_t Serialize(MutableBufferBase* buffer, size_t offset, KeyStackVersion keyStack) const;
    // The packed 64-bit form.
    uint64_t Serialize() const;
    uint64_t Serialize(KeyStackVersion keyStack) const;
    // Writes the serialised form to `out`, which must hold GetByteLength(keyStack) bytes.
    void SerializeTo(char* out, KeyStackVersion keyStack) const;

    // Reads the first GetByteLength bytes; a shorter range throws SerializationException
    // "Unable to deserialize Version".
    static Version Deserialize(const MemRange& range);
    static Version Deserialize(const MemRange& range, KeyStackVersion keyStack);
    static Version DeserializeInternal(const MemRange& range, size_t valueBytes, size_t nodeBytes);

    // The same node with the counter moved; throws VersionError when it would leave [0, Value::GetMax()].
    Version operator+(uint64_t amount) const;
    Version operator-(uint64_t amount) const;

    bool operator==(const Version& other) const { return m_nodeId == other.m_nodeId && m_value == other.m_value; }
    bool operator!=(const Version& other) const { return !(*this == other); }
    // Node id first, then counter, both unsigned.
    bool operator>(const Version& other) const
    {
        return m_nodeId != other.m_nodeId ? m_nodeId > other.m_nodeId : m_value > other.m_value;
    }
    bool operator<(const Version& other) const { return other > *this; }

    static Version Min(NodeId node) { return Version(node, 0); }
    static Version Max(NodeId node) { return Version(node, Value::GetMax()); }

    static const Version Zero;

private:
    uint64_t m_value = 0;
    uint32_t m_nodeId = 0;
};

std::ostream& operator<<(std::ostream& os, const Version& version);
