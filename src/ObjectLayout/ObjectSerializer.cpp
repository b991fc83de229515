#include "ObjectLayout/ObjectSerializer.h"

#include <cstring>

#include "Common/Buffers/SerializationException.h"
#include "Common/Checksum/Md5Checksum.h"
#include "Common/Volmark/DaemonContext.h"

namespace ObjectLayout
{

static_assert(ObjectSerializer::MAX_VERSION_SIZE == Version::GetByteLength(KeyStackV3));

namespace
{

void CheckRead(const MemRange& range, size_t offset, size_t width)
{
    if (offset > range.Size() || range.Size() - offset < width)
        VELOR_THROW(SerializationException("Serialization exception."), range.Size(), offset, width);
}

size_t ReadU8(const MemRange& range, uint8_t* out, size_t offset)
{
    CheckRead(range, offset, 1);
    *out = static_cast<uint8_t>(range.Data()[offset]);
    return offset + 1;
}

size_t ReadU32(const MemRange& range, uint32_t* out, size_t offset)
{
    CheckRead(range, offset, 4);
    const auto* p = reinterpret_cast<const unsigned char*>(range.Data() + offset);
    *out = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return offset + 4;
}

char* WriteU32(char* out, uint32_t value)
{
    out[0] = char(value);
    out[1] = char(value >> 8);
    out[2] = char(value >> 16);
    out[3] = char(value >> 24);
    return out + 4;
}

char* WritePointer(const Pointer& pointer, char* out, KeyStackVersion keyStack)
{
    std::memcpy(out, pointer.physId.data, 16);
    out += 16;
    switch (pointer.type)
    {
    case PointerType::Descr:
        out = WriteU32(out, pointer.descr.index);
        return WriteU32(out, pointer.descr.headerSize);
    case PointerType::Data:
    {
        out = WriteU32(out, pointer.data.offset);
        out = WriteU32(out, pointer.data.size);
        pointer.version.SerializeTo(out, keyStack);
        return out + Version::GetByteLength(keyStack);
    }
    default:
        // An empty slot is the nil object id alone. (A Data or Descr pointer with a nil id would read back
        // as one, so the writers never store such a pointer.)
        return out;
    }
}

size_t PointerSize(const Pointer& pointer, KeyStackVersion keyStack)
{
    switch (pointer.type)
    {
    case PointerType::Descr:
        return Pointer::DESCRIPTOR_PTR_SIZE;
    case PointerType::Data:
        return 24 + Version::GetByteLength(keyStack);
    default:
        return Pointer::UNINITIALIZED_PTR_SIZE;
    }
}

char* WriteDescriptor(const Descriptor& descriptor, char* out, KeyStackVersion keyStack)
{
    if (descriptor.Empty())
        VELOR_THROW(SerializationException("Cannot serialize empty layout descriptor"));
    descriptor.GetFileId().GetVersion().SerializeTo(out, keyStack);
    out += Version::GetByteLength(keyStack);
    *out++ = char(descriptor.GetLevel());
    out = WriteU32(out, descriptor.GetStartBlock());
    out = WriteU32(out, static_cast<uint32_t>(descriptor.Size()));
    for (const Pointer& pointer : descriptor.GetPointers())
        out = WritePointer(pointer, out, keyStack);
    return out;
}

// The writer gives Versions the widths the reader takes for this volmark and layout version.
KeyStackVersion WriterKeyStack(const SerializationContext& context)
{
    KeyStackVersion keyStack = ObjectLayoutVersionToKeyStackVersion(context.volmarkVersion, context.layoutVersion);
    return keyStack == KeyStackVersionUnknown ? CurrentKeyStackVersion() : keyStack;
}

void EnsureSize(MutableBufferBase* buffer, size_t size)
{
    if (buffer->Size() < size)
        buffer->SetBufferSize(size);
}

size_t TableLength(const SerializationContext& context, const LayoutDescriptors& descriptors)
{
    size_t length = 0;
    for (const Descriptor& descriptor : descriptors)
        length += DescriptorSerializer::CalculateSerializationSize(context, descriptor);
    return length;
}

// Header and table into memory already sized for them.
size_t WriteHeaderAndTable(const SerializationContext& context, const LayoutDescriptors& descriptors,
                           size_t tableLength, MutableBufferBase* buffer, size_t start)
{
    size_t md5Position = 0;
    size_t tableStart = ObjectSerializer::SerializeHeader(descriptors.size(), tableLength, buffer, start, &md5Position,
                                                          context.layoutVersion);
    char* base = buffer->MutableData();
    char* out = base + tableStart;
    KeyStackVersion keyStack = WriterKeyStack(context);
    for (const Descriptor& descriptor : descriptors)
        out = WriteDescriptor(descriptor, out, keyStack);
    size_t end = static_cast<size_t>(out - base);
    CalculateMD5(base + tableStart, end - tableStart, reinterpret_cast<unsigned char*>(base + md5Position));
    return end;
}

} // namespace

void CalculateMD5(const void* data, size_t length, unsigned char out[16])
{
    Md5Digest digest = CalculateMD5Digest(data, length);
    std::memcpy(out, digest.data(), 16);
}

size_t ObjectSerializer::Serialize(const SerializationContext& context, const LayoutDescriptors& descriptors,
                                   const std::vector<MemRange>& blocks, MutableBufferBase* buffer, size_t start,
                                   size_t* headerSize)
{
    size_t tableLength = TableLength(context, descriptors);
    size_t blocksLength = 0;
    for (const MemRange& block : blocks)
        blocksLength += block.Size();
    EnsureSize(buffer, start + SERIALIZATION_HEADER_SIZE + tableLength + blocksLength);
    size_t end = WriteHeaderAndTable(context, descriptors, tableLength, buffer, start);
    if (headerSize)
        *headerSize = end - start;
    char* out = buffer->MutableData() + end;
    for (const MemRange& block : blocks)
    {
        if (block.Size() != 0)
            std::memcpy(out, block.Data(), block.Size());
        out += block.Size();
    }
    return end + blocksLength;
}

size_t ObjectSerializer::Serialize(const SerializationContext& context, const LayoutDescriptors& descriptors,
                                   MutableBufferBase* buffer, size_t start)
{
    size_t tableLength = TableLength(context, descriptors);
    EnsureSize(buffer, start + SERIALIZATION_HEADER_SIZE + tableLength);
    return WriteHeaderAndTable(context, descriptors, tableLength, buffer, start);
}

size_t ObjectSerializer::SerializeHeader(size_t count, size_t tableLength, MutableBufferBase* buffer, size_t start,
                                         size_t* md5Position, ObjectLayoutVersion layoutVersion)
{
    if (count == 0 || tableLength == 0)
        VELOR_THROW(SerializationException("Cannot serialize physical layout without any descriptors"));
    if (count > MAX_DESCRIPTORS)
        VELOR_THROW(SerializationException("Invalid count of descriptors"), MAX_DESCRIPTORS, count);
    EnsureSize(buffer, start + SERIALIZATION_HEADER_SIZE);
    char* out = buffer->MutableData() + start;
    out = WriteU32(out, SIGNATURE);
    out = WriteU32(out, static_cast<uint32_t>(tableLength + SERIALIZATION_HEADER_SIZE));
    out = WriteU32(out, layoutVersion);
    std::memset(out, 0, 16);
    out += 16;
    WriteU32(out, static_cast<uint32_t>(count));
    if (md5Position)
        *md5Position = start + MD5_OFFSET;
    return start + SERIALIZATION_HEADER_SIZE;
}

size_t ObjectSerializer::Deserialize(const MemRange& range, ObjectHeader* header, size_t start)
{
    if (start > range.Size() || range.Size() - start < SERIALIZATION_HEADER_SIZE)
        VELOR_THROW(SerializationException("Deserializing buffer too small"), range.Size());
    size_t offset = ReadU32(range, &header->signature, start);
    offset = ReadU32(range, &header->dataOffset, offset);
    offset = ReadU32(range, &header->layoutVersion, offset);
    offset = Deserialize(range, &header->md5, offset);
    return ReadU32(range, &header->count, offset);
}

size_t ObjectSerializer::Deserialize(const MemRange& range, Md5* md5, size_t start)
{
    CheckRead(range, start, 16);
    std::memcpy(md5->data(), range.Data() + start, 16);
    return start + 16;
}

void ObjectSerializer::ValidateSignature(const ObjectHeader& header)
{
    if (header.signature != SIGNATURE)
        VELOR_THROW(SerializationException("Invalid signature"), header.signature, SIGNATURE);
}

void ObjectSerializer::ValidateVersion(const ObjectHeader& header)
{
    if (header.layoutVersion < ObjectLayoutV1 || header.layoutVersion > ObjectLayoutV3)
        VELOR_THROW(SerializationException("Invalid version"), header.layoutVersion);
}

void ObjectSerializer::ValidateMD5(const ObjectHeader& header, const MemRange& range, size_t start)
{
    Md5 actual{};
    CalculateMD5(range.Data() + start + SERIALIZATION_HEADER_SIZE, header.dataOffset - SERIALIZATION_HEADER_SIZE,
                 actual.data());
    if (actual != header.md5)
        VELOR_THROW(SerializationException("Invalid MD5"), ::ToString(header.md5), ::ToString(actual));
}

void ObjectSerializer::ValidateDataOffset(const ObjectHeader& header, size_t consumed)
{
    if (consumed != header.dataOffset)
        VELOR_THROW(SerializationException("Invalid header length"), header.dataOffset, consumed);
}

void ObjectSerializer::ValidateHeaderSize(const Pointer& pointer)
{
    uint32_t size = pointer.descr.headerSize;
    if (size < SERIALIZATION_HEADER_SIZE || size > MAX_HEADER_SIZE)
        VELOR_THROW(SerializationException("Descriptor pointer header size out of bounds"),
                    "physId=", ::ToString(pointer.physId), "headerSize=", size, "min=", SERIALIZATION_HEADER_SIZE,
                    "max=", MAX_HEADER_SIZE);
}

size_t ObjectSerializer::Deserialize(const SerializationContext& context, const MemRange& range,
                                     LayoutDescriptors* descriptors, size_t start)
{
    ObjectHeader header;
    size_t offset = Deserialize(range, &header, start);
    ValidateSignature(header);
    ValidateVersion(header);
    // A data offset inside the header would make the MD5 window negative: refuse it before hashing.
    if (header.dataOffset < SERIALIZATION_HEADER_SIZE)
        VELOR_THROW(SerializationException("Invalid header length"), header.dataOffset, SERIALIZATION_HEADER_SIZE);
    if (range.Size() - start < header.dataOffset)
        VELOR_THROW(SerializationException("Deserializing buffer too small"), range.Size());
    ValidateMD5(header, range, start);
    if (header.count > MAX_DESCRIPTORS)
        VELOR_THROW(SerializationException("Invalid count of descriptors"), MAX_DESCRIPTORS, header.count);

    descriptors->clear();
    descriptors->resize(header.count);
    // Only the table counts: a range that goes on with block data must not be parsed as descriptors.
    MemRange table(range.Data(), start + header.dataOffset);
    bool singleFile = true;
    FileId reference;
    if (header.layoutVersion == ObjectLayoutV2 || header.layoutVersion == ObjectLayoutV3)
    {
        for (Descriptor& descriptor : *descriptors)
        {
            offset = DescriptorSerializer::Deserialize(context, header.layoutVersion, table, &descriptor, offset);
            if (reference.IsNil())
                reference = descriptor.GetFileId();
            else if (descriptor.GetFileId() != reference)
                singleFile = false;
        }
    }
    for (Descriptor& descriptor : *descriptors)
        descriptor.SetFlag(SingleFileObject, singleFile);
    ValidateDataOffset(header, offset - start);
    return offset;
}

size_t DescriptorSerializer::CalculateSerializationSize(const Descriptor& descriptor)
{
    return CalculateSerializationSize(descriptor, CurrentKeyStackVersion());
}

size_t DescriptorSerializer::CalculateSerializationSize(const SerializationContext& context,
                                                        const Descriptor& descriptor)
{
    return CalculateSerializationSize(descriptor, WriterKeyStack(context));
}

size_t DescriptorSerializer::CalculateSerializationSize(const Descriptor& descriptor, KeyStackVersion keyStack)
{
    size_t size = Version::GetByteLength(keyStack) + 9;
    for (const Pointer& pointer : descriptor.GetPointers())
        size += PointerSize(pointer, keyStack);
    return size;
}

size_t DescriptorSerializer::Serialize(const SerializationContext& context, const Descriptor& descriptor,
                                       MutableBufferBase* buffer, size_t offset)
{
    size_t size = CalculateSerializationSize(context, descriptor);
    EnsureSize(buffer, offset + size);
    WriteDescriptor(descriptor, buffer->MutableData() + offset, WriterKeyStack(context));
    return offset + size;
}

size_t DescriptorSerializer::Serialize(const Pointer& pointer, MutableBufferBase* buffer, size_t offset)
{
    size_t size = PointerSize(pointer, CurrentKeyStackVersion());
    EnsureSize(buffer, offset + size);
    WritePointer(pointer, buffer->MutableData() + offset, CurrentKeyStackVersion());
    return offset + size;
}

static size_t ReadVersion(const MemRange& range, KeyStackVersion keyStack, Version* out, size_t offset)
{
    size_t width = Version::GetByteLength(keyStack);
    MemRange rest = offset <= range.Size() ? MemRange(range.Data() + offset, range.Size() - offset) : MemRange();
    *out = Version::Deserialize(rest, keyStack);
    return offset + width;
}

size_t DescriptorSerializer::Deserialize(const SerializationContext& context, ObjectLayoutVersion layoutVersion,
                                         const MemRange& range, Descriptor* descriptor, size_t offset)
{
    KeyStackVersion keyStack = ObjectLayoutVersionToKeyStackVersion(context.volmarkVersion, layoutVersion);
    Version fileVersion;
    offset = ReadVersion(range, keyStack, &fileVersion, offset);
    uint8_t level = 0;
    offset = ReadU8(range, &level, offset);
    if (level == 0)
        VELOR_THROW(SerializationException("Invalid layout level"));
    uint32_t startBlock = 0;
    uint32_t count = 0;
    offset = ReadU32(range, &startBlock, offset);
    offset = ReadU32(range, &count, offset);
    if (count == 0)
        VELOR_THROW(SerializationException("Layout pointer count cannot be zero"));
    if (count > Descriptor::MAX_POINTERS)
        VELOR_THROW(SerializationException("Max number of layout pointers exceeded"), count);
    // Init checks level and start block before any pointer is stored.
    Descriptor parsed(level, FileId(fileVersion), startBlock);
    for (uint32_t i = 0; i < count; ++i)
    {
        Pointer pointer;
        offset = Deserialize(context, layoutVersion, range, &pointer, level, offset);
        parsed.PushBack(pointer);
    }
    *descriptor = std::move(parsed);
    return offset;
}

size_t DescriptorSerializer::Deserialize(const SerializationContext& context, ObjectLayoutVersion layoutVersion,
                                         const MemRange& range, Pointer* pointer, uint8_t level, size_t offset)
{
    Uuid id{};
    offset = ::Deserialize(range, &id, offset);
    if (id.is_nil())
    {
        *pointer = Pointer();
        return offset;
    }
    if (level > 1)
    {
        Pointer::DescriptorInfo info;
        offset = ReadU32(range, &info.index, offset);
        offset = ReadU32(range, &info.headerSize, offset);
        *pointer = Pointer(id, info, Version::Zero);
        return offset;
    }
    Pointer::BlockInfo info;
    offset = ReadU32(range, &info.offset, offset);
    offset = ReadU32(range, &info.size, offset);
    Version version;
    offset = ReadVersion(range, ObjectLayoutVersionToKeyStackVersion(context.volmarkVersion, layoutVersion), &version,
                         offset);
    *pointer = Pointer(id, info, version);
    return offset;
}

} // namespace ObjectLayout
