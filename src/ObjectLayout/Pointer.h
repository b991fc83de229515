#pragma once
// ObjectLayout::Pointer: where one thing of a file's layout lives.
//
//   type           physId            word 1         word 2             version
//   Uninitialized  nil               0              0                  Zero      (an empty slot)
//   Data           object of block   data.offset    data.size          version the block was written at
//   Descr          object of descr   descr.index    descr.headerSize   Zero when read from an object
//   Nil            nil               0              0                  root version when no block is stored
//
// data.offset is absolute in the object; descr.headerSize is the data offset of the object holding the
// descriptor, so fetching that many bytes from 0 gives its header and descriptor table. noData marks a
// descriptor pointer to an object that holds descriptors only.
//
// Order (for sets of garbage markers): object id as 16 unsigned bytes, type, version, word 1, word 2;
// noData takes no part. A plain value, copied freely.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "Common/BasicTypes/Uuid.h"
#include "Common/BasicTypes/Version.h"

namespace ObjectLayout
{

enum class PointerType : uint8_t
{
    Uninitialized = 0,
    Data = 1,
    Descr = 2,
    Nil = 3,
};

// "uninitialized", "data", "descr", "nil".
const char* ToString(PointerType type);

class Pointer
{
public:
    struct BlockInfo
    {
        uint32_t offset = 0;
        uint32_t size = 0;
    };
    struct DescriptorInfo
    {
        uint32_t index = 0;
        uint32_t headerSize = 0;
    };

    static constexpr size_t UNINITIALIZED_PTR_SIZE = 16;
    static constexpr size_t DESCRIPTOR_PTR_SIZE = 24;
    // 24 + the serialised Version under the running key stack version.
    static size_t CalculateBlockPtrSize();

    Pointer() : data{} {}
    explicit Pointer(const Version& v) : data{}, version(v), type(PointerType::Nil) {}
    Pointer(const Uuid& id, BlockInfo info, const Version& v)
        : physId(id), data(info), version(v), type(PointerType::Data)
    {
    }
    Pointer(const Uuid& id, DescriptorInfo info, const Version& v)
        : physId(id), descr(info), version(v), type(PointerType::Descr)
    {
    }

    bool IsUninitialized() const { return type == PointerType::Uninitialized; }
    bool IsData() const { return type == PointerType::Data; }
    bool IsDescr() const { return type == PointerType::Descr; }
    bool IsNil() const { return type == PointerType::Nil; }

    bool operator<(const Pointer& other) const;
    // Equal in every field of the order (noData excluded).
    bool operator==(const Pointer& other) const;
    bool operator!=(const Pointer& other) const { return !(*this == other); }

    // "Pointer(physId=<uuid>, type=<type>, ver=<version>, noData=<bool>[, descr.headerSize=H, descr.index=I]
    // [, data.offset=O, data.size=S])".
    std::string ToString() const;

    Uuid physId{};
    union
    {
        BlockInfo data;
        DescriptorInfo descr;
    };
    Version version;
    PointerType type = PointerType::Uninitialized;
    bool noData = false;
};

std::ostream& operator<<(std::ostream& os, const Pointer& pointer);

} // namespace ObjectLayout
