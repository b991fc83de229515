#pragma once
// ObjectLayout::Descriptor: one node of a file's layout tree.
//
// A descriptor of level L (1..5) covers 128^L blocks from its start block, a multiple of 128^L, in 128
// slots of 128^(L-1) blocks each. Level-1 slots hold Data pointers (one block each), higher slots hold
// Descr pointers to the child one level down that covers the slot; empty slots are Uninitialized.
//
//   level  granularity  capacity
//   1      1            128
//   2      128          16384
//   3      16384        2097152
//   4      2097152      268435456
//   5      268435456    34359738368
//
// The pointer array never ends in an Uninitialized pointer after ClearPointer or Truncate. Failed
// preconditions throw AssertionFailedException and change nothing. A plain value; moving leaves a default
// (level 0) descriptor behind.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Common/FileId/FileId.h"
#include "ObjectLayout/Pointer.h"

namespace ObjectLayout
{

enum LayoutDescriptorFlags : uint32_t
{
    SingleFileObject = 1,
};

class Descriptor
{
public:
    static constexpr size_t MAX_POINTERS = 128;
    static constexpr uint8_t MAX_LEVEL = 5;

    Descriptor() = default;
    // Throws as Init does.
    Descriptor(uint8_t level, const FileId& fileId, uint32_t startBlock);
    Descriptor(const Descriptor&) = default;
    Descriptor& operator=(const Descriptor&) = default;
    Descriptor(Descriptor&& other) noexcept;
    Descriptor& operator=(Descriptor&& other) noexcept;

    // Checks the level and start block and sets the granularity.
    void Init();

    // Slot of the block, or -1 outside the descriptor's range.
    int32_t GetPointerIndex(uint32_t block) const;
    // The pointer of the block's slot; a default pointer outside the range or past the stored pointers.
    Pointer FindPointer(uint32_t block) const;
    Pointer GetPointer(uint16_t index) const;

    static uint32_t CalculatePointerGranularity(uint8_t level);
    static uint64_t CalculateDescriptorCapacity(uint8_t level);
    // The smallest level >= 1 whose capacity from block 0 includes the block.
    static uint8_t CalculateLevelFor(uint32_t block);

    void SetPointer(uint16_t index, const Pointer& pointer);
    void Append(const Pointer& pointer);
    void PushBack(const Pointer& pointer);
    void ClearPointer(uint16_t index);
    void Truncate(uint16_t count);
    // Store a Descr (Version::Zero) or Data pointer in the block's slot; false outside the range.
    bool UpdateBlockInfo(uint32_t block, const Uuid& id, Pointer::DescriptorInfo info);
    bool UpdateBlockInfo(uint32_t block, const Uuid& id, Pointer::BlockInfo info, const Version& version);
    // Sets or clears the bits; whether any of them was set before.
    bool SetFlag(uint32_t flag, bool on);

    const FileId& GetFileId() const { return m_fileId; }
    uint64_t GetGranularity() const { return m_granularity; }
    uint32_t GetStartBlock() const { return m_startBlock; }
    uint32_t GetFlags() const { return m_flags; }
    uint8_t GetLevel() const { return m_level; }
    const std::vector<Pointer>& GetPointers() const { return m_pointers; }
    size_t Size() const { return m_pointers.size(); }
    bool Empty() const { return m_pointers.empty(); }
    // One past the last block covered.
    uint64_t GetEndBlock() const { return uint64_t(m_startBlock) + CalculateDescriptorCapacity(m_level); }

    bool operator==(const Descriptor& other) const;
    bool operator!=(const Descriptor& other) const { return !(*this == other); }

private:
    void CheckLevel() const;
    void TrimTrailing();

    FileId m_fileId;
    uint64_t m_granularity = 0;
    uint32_t m_startBlock = 0;
    uint32_t m_flags = 0;
    uint8_t m_level = 0;
    std::vector<Pointer> m_pointers;
};

using LayoutDescriptors = std::vector<Descriptor>;

struct DescriptorId
{
    Uuid physId{};
    uint32_t index = 0;

    bool operator==(const DescriptorId& other) const { return physId == other.physId && index == other.index; }
    bool operator!=(const DescriptorId& other) const { return !(*this == other); }
};

// "{<uuid>, <index>}".
std::ostream& operator<<(std::ostream& os, const DescriptorId& id);

struct DescriptorIdHash
{
    size_t operator()(const DescriptorId& id) const;
};

struct LayoutPathEntry
{
    Pointer pointer;
    Descriptor descriptor;
};

using LayoutPath = std::vector<LayoutPathEntry>;

// "{<pointer>, empty descr}" or "{<pointer>, descr.level=L, descr.startBlock=S}".
std::ostream& operator<<(std::ostream& os, const LayoutPathEntry& entry);
// "[" entries separated by ", " "]".
std::string ToString(const LayoutPath& path);

} // namespace ObjectLayout

template <> struct std::hash<ObjectLayout::DescriptorId> : ObjectLayout::DescriptorIdHash
{
};
