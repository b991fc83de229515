#pragma once
// The cloud object format: the only definition of how the log store's objects are laid out.
//
//   offset  width  field (all integers little-endian)
//   0       4      signature 0x5EBADEC0 (C0 DE BA 5E)
//   4       4      data offset = 32 + descriptor table length = offset of the first block
//   8       4      layout version (2 or 3 written; 1..3 read)
//   12      16     MD5 of bytes [32, data offset): the descriptor table only
//   28      4      descriptor count (1..4096 written; 0..4096 read)
//   32      ...    descriptor table; then the stored blocks back to back, in the writer's order
//
//   descriptor: file id as Version (V bytes) | level u8 | start block u32 | pointer count u32 (1..128) | pointers
//   pointer:    Uninitialized: 16 zero bytes (nil object id)
//               Descr: object id (16) | descr.index u32 | descr.headerSize u32                  (24 bytes)
//               Data:  object id (16) | data.offset u32 | data.size u32 | block version (V)   (24 + V bytes)
//   Version:    counter (low W bytes) then node id (low N bytes); W/N = 8/4 from KeyStackV3, 6/2 below.
//
// A descriptor's position in the table is its descr.index. Writer and reader both take the Version widths
// of ObjectLayoutVersionToKeyStackVersion for the volmark and the layout version (the writer's context, the
// header's), so objects of volmarks below V7 keep their 8-byte versions whatever the process runs at.
//
// Reading checks, in this order (SerializationException unless said): "Deserializing buffer too small",
// "Invalid signature", "Invalid version", a data offset below 32 ("Invalid header length"), the data offset
// past the range ("Deserializing buffer too small"), "Invalid MD5", "Invalid count of descriptors", each
// descriptor ("Invalid layout level", "Layout pointer count cannot be zero", "Max number of layout pointers
// exceeded", Descriptor::Init's assertions), and finally "Invalid header length" when the table does not end
// exactly at the data offset (so a V1 object with descriptors always fails there). Stateless.
//
// Sizes a reader takes from an object before it has the bytes they describe are bounded by the format:
// a descriptor pointer's header size (the data offset of the object it names) lies in
// [SERIALIZATION_HEADER_SIZE, MAX_HEADER_SIZE], the largest table being MAX_DESCRIPTORS descriptors of
// MAX_POINTERS data pointers with the widest Versions. ValidateHeaderSize refuses any other value before
// a buffer is sized from it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Common/Buffers/BasicMutableBuffer.h"
#include "Common/Buffers/Range.h"
#include "ObjectLayout/Descriptor.h"
#include "ObjectLayout/SerializationContext.h"

namespace ObjectLayout
{

class ObjectSerializer
{
public:
    static constexpr uint32_t SIGNATURE = 0x5EBADEC0;
    static constexpr size_t SERIALIZATION_HEADER_SIZE = 32;
    static constexpr uint32_t MAX_DESCRIPTORS = 4096;
    static constexpr size_t MD5_OFFSET = 12;
    // The widest serialised Version (KeyStackV3: 8-byte counter, 4-byte node id).
    static constexpr size_t MAX_VERSION_SIZE = 12;
    static constexpr size_t MAX_DESCRIPTOR_SIZE =
        MAX_VERSION_SIZE + 9 + Descriptor::MAX_POINTERS * (Pointer::DESCRIPTOR_PTR_SIZE + MAX_VERSION_SIZE);
    static constexpr size_t MAX_HEADER_SIZE = SERIALIZATION_HEADER_SIZE + MAX_DESCRIPTORS * MAX_DESCRIPTOR_SIZE;

    using Md5 = std::array<unsigned char, 16>;

    struct ObjectHeader
    {
        uint32_t signature = 0;
        uint32_t dataOffset = 0;
        uint32_t layoutVersion = 0;
        Md5 md5{};
        uint32_t count = 0;
    };

    // The whole object at `start`: header, table, then each block's raw bytes. Grows the buffer to exactly
    // the object's end when it is shorter. Returns the end offset; *headerSize gets the data offset.
    static size_t Serialize(const SerializationContext& context, const LayoutDescriptors& descriptors,
                            const std::vector<MemRange>& blocks, MutableBufferBase* buffer, size_t start,
                            size_t* headerSize = nullptr);
    // Header and table only; returns the end of the table.
    static size_t Serialize(const SerializationContext& context, const LayoutDescriptors& descriptors,
                            MutableBufferBase* buffer, size_t start);
    static size_t SerializeHeader(size_t count, size_t tableLength, MutableBufferBase* buffer, size_t start,
                                  size_t* md5Position, ObjectLayoutVersion layoutVersion);

    // Parses header and table at `start` into *descriptors; returns the end of the table.
    static size_t Deserialize(const SerializationContext& context, const MemRange& range,
                              LayoutDescriptors* descriptors, size_t start);
    static size_t Deserialize(const MemRange& range, ObjectHeader* header, size_t start);
    static size_t Deserialize(const MemRange& range, Md5* md5, size_t start);

    static void ValidateSignature(const ObjectHeader& header);
    static void ValidateVersion(const ObjectHeader& header);
    static void ValidateMD5(const ObjectHeader& header, const MemRange& range, size_t start);
    static void ValidateDataOffset(const ObjectHeader& header, size_t consumed);
    // SerializationException "Descriptor pointer header size out of bounds" (details "physId=",
    // "headerSize=", "min=", "max=") when a descriptor pointer's header size is not one the format allows.
    static void ValidateHeaderSize(const Pointer& pointer);
};

class DescriptorSerializer
{
public:
    // Under the running key stack version.
    static size_t CalculateSerializationSize(const Descriptor& descriptor);
    // With the Version widths a writer of `context` uses (those its readers take).
    static size_t CalculateSerializationSize(const SerializationContext& context, const Descriptor& descriptor);
    static size_t CalculateSerializationSize(const Descriptor& descriptor, KeyStackVersion keyStack);
    static size_t Serialize(const SerializationContext& context, const Descriptor& descriptor,
                            MutableBufferBase* buffer, size_t offset);
    static size_t Serialize(const Pointer& pointer, MutableBufferBase* buffer, size_t offset);
    static size_t Deserialize(const SerializationContext& context, ObjectLayoutVersion layoutVersion,
                              const MemRange& range, Descriptor* descriptor, size_t offset);
    static size_t Deserialize(const SerializationContext& context, ObjectLayoutVersion layoutVersion,
                              const MemRange& range, Pointer* pointer, uint8_t level, size_t offset);
};

// One-shot MD5 of `length` bytes.
void CalculateMD5(const void* data, size_t length, unsigned char out[16]);

} // namespace ObjectLayout
