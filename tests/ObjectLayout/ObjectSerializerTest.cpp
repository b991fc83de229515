// The cloud object format: fixed byte vectors, the reader's checks in order, and the Version widths of
// each volmark version.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Buffers/MutableBuffer.h"
#include "Common/Buffers/SerializationException.h"
#include "ObjectLayout/ObjectSerializer.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/ThrownMessage.h"

using namespace ObjectLayout;

namespace
{

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes)
    {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Unhex(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size();)
    {
        if (text[i] == ' ')
        {
            ++i;
            continue;
        }
        out += char(std::stoi(text.substr(i, 2), nullptr, 16));
        i += 2;
    }
    return out;
}

Uuid SequenceUuid(unsigned char first)
{
    Uuid id{};
    for (int i = 0; i < 16; ++i)
        id.data[i] = static_cast<unsigned char>(first + i);
    return id;
}

const std::string GOLDEN_HEADER =
    "c0 de ba 5e 59 00 00 00 03 00 00 00 e0 97 9b 8d 90 55 89 70 6e 98 3e 0b e1 8d aa 3a 01 00 00 00";
const std::string GOLDEN_TABLE = "10 00 00 00 00 00 00 00 07 00 00 00 01 00 00 00 00 01 00 00 00"
                                 " 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10"
                                 " 59 00 00 00 05 00 00 00 01 00 00 00 00 00 00 00 07 00 00 00";

LayoutDescriptors GoldenDescriptors()
{
    Descriptor descriptor(1, FileId(Version(NodeId{7}, 0x10)), 0);
    descriptor.Append(Pointer(SequenceUuid(1), Pointer::BlockInfo{89, 5}, Version(NodeId{7}, 1)));
    LayoutDescriptors descriptors;
    descriptors.push_back(std::move(descriptor));
    return descriptors;
}

std::string GoldenObject()
{
    return Unhex(GOLDEN_HEADER + " " + GOLDEN_TABLE) + "HELLO";
}

std::string Write(const SerializationContext& context, const LayoutDescriptors& descriptors,
                  const std::vector<std::string>& blocks, size_t* headerSize = nullptr)
{
    std::vector<MemRange> ranges;
    for (const std::string& block : blocks)
        ranges.emplace_back(block.data(), block.size());
    MutableBuffer buffer;
    size_t end = ObjectSerializer::Serialize(context, descriptors, ranges, &buffer, 0, headerSize);
    EXPECT_EQ(end, buffer.Size());
    return std::string(buffer.Data(), end);
}

std::string ReadError(const SerializationContext& context, const std::string& object)
{
    return ThrownMessage(
        [&]
        {
            LayoutDescriptors descriptors;
            ObjectSerializer::Deserialize(context, MemRange(object.data(), object.size()), &descriptors, 0);
        });
}

void PutU32(std::string& object, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        object[offset + i] = char(value >> (8 * i));
}

// Header with a matching MD5 over the given table.
std::string WithHeader(const std::string& table, uint32_t count, uint32_t layoutVersion, uint32_t dataOffset = 0)
{
    std::string object(32, '\0');
    PutU32(object, 0, ObjectSerializer::SIGNATURE);
    PutU32(object, 4, dataOffset ? dataOffset : uint32_t(32 + table.size()));
    PutU32(object, 8, layoutVersion);
    CalculateMD5(table.data(), table.size(), reinterpret_cast<unsigned char*>(&object[12]));
    PutU32(object, 28, count);
    return object + table;
}

} // namespace

TEST(ObjectSerializer, GoldenObjectByteForByte)
{
    size_t headerSize = 0;
    std::string object = Write(SerializationContext::From(VolmarkV8), GoldenDescriptors(), {"HELLO"}, &headerSize);
    EXPECT_EQ(object.size(), 94u);
    EXPECT_EQ(headerSize, 89u);
    EXPECT_EQ(Hex(object), Hex(GoldenObject()));

    LayoutDescriptors read;
    size_t end = ObjectSerializer::Deserialize(SerializationContext::From(VolmarkV8),
                                               MemRange(object.data(), object.size()), &read, 0);
    EXPECT_EQ(end, 89u);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].GetFileId(), FileId(Version(NodeId{7}, 0x10)));
    EXPECT_EQ(read[0].GetFlags(), uint32_t(SingleFileObject));
    ASSERT_EQ(read[0].Size(), 1u);
    const Pointer& pointer = read[0].GetPointers()[0];
    EXPECT_EQ(pointer.type, PointerType::Data);
    EXPECT_EQ(pointer.physId, SequenceUuid(1));
    EXPECT_EQ(pointer.data.offset, 89u);
    EXPECT_EQ(pointer.data.size, 5u);
    EXPECT_EQ(pointer.version, Version(NodeId{7}, 1));
    EXPECT_EQ(object.substr(pointer.data.offset, pointer.data.size), "HELLO");
}

TEST(ObjectSerializer, TableDigestAgreesWithOpenSslTool)
{
    TempDir dir("velor-objectlayout");
    std::string table = Unhex(GOLDEN_TABLE);
    {
        std::ofstream out(dir.File("table"), std::ios::binary);
        out << table;
    }
    std::string command = "openssl dgst -md5 -r " + dir.File("table") + " > " + dir.File("digest");
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(dir.File("digest"));
    std::string digest;
    in >> digest;
    std::string header = Unhex(GOLDEN_HEADER);
    std::string stored = Hex(header.substr(12, 16));
    stored.erase(std::remove(stored.begin(), stored.end(), ' '), stored.end());
    EXPECT_EQ(digest, stored);
}

TEST(ObjectSerializer, WorkedExampleSizes)
{
    Descriptor descriptor(1, FileId(Version(NodeId{1}, 2)), 0);
    descriptor.Append(Pointer(SequenceUuid(1), Pointer::BlockInfo{125, 3}, Version(NodeId{1}, 3)));
    descriptor.Append(Pointer(SequenceUuid(1), Pointer::BlockInfo{128, 4}, Version(NodeId{1}, 3)));
    EXPECT_EQ(DescriptorSerializer::CalculateSerializationSize(descriptor), 93u);
    LayoutDescriptors descriptors;
    descriptors.push_back(descriptor);
    size_t headerSize = 0;
    std::string object = Write(SerializationContext::From(VolmarkV10), descriptors, {"abc", "defg"}, &headerSize);
    EXPECT_EQ(headerSize, 125u);
    EXPECT_EQ(object.substr(125), "abcdefg");
    unsigned char md5[16];
    CalculateMD5(object.data() + 32, 93, md5);
    EXPECT_EQ(object.substr(12, 16), std::string(reinterpret_cast<char*>(md5), 16));
}

TEST(ObjectSerializer, PointerSizesAndMixedTable)
{
    EXPECT_EQ(Pointer::CalculateBlockPtrSize(), 36u);
    Descriptor root(2, FileId(Version(NodeId{3}, 9)), 0);
    root.SetPointer(3, Pointer(SequenceUuid(0x20), Pointer::DescriptorInfo{1, 200}, Version::Zero));
    // Slots 0..2 are empty: 16 bytes each; the Descr pointer 24.
    EXPECT_EQ(DescriptorSerializer::CalculateSerializationSize(root), 12u + 9 + 3 * 16 + 24);
    Descriptor leaf(1, FileId(Version(NodeId{3}, 9)), 384);
    leaf.SetPointer(2, Pointer(SequenceUuid(0x30), Pointer::BlockInfo{300, 10}, Version(NodeId{3}, 5)));
    LayoutDescriptors descriptors{root, leaf};
    std::string object = Write(SerializationContext::From(VolmarkV10), descriptors, {std::string(10, 'x')});
    LayoutDescriptors read;
    ObjectSerializer::Deserialize(SerializationContext::From(VolmarkV10), MemRange(object.data(), object.size()), &read,
                                  0);
    ASSERT_EQ(read.size(), 2u);
    root.SetFlag(SingleFileObject, true);
    leaf.SetFlag(SingleFileObject, true);
    EXPECT_TRUE(read[0] == root);
    EXPECT_TRUE(read[1] == leaf);
    EXPECT_TRUE(read[1].GetPointers()[0].IsUninitialized());
}

TEST(ObjectSerializer, WriterRefusals)
{
    auto context = SerializationContext::From(VolmarkV10);
    EXPECT_EQ(ThrownMessage([&] { Write(context, {}, {}); }),
              "Cannot serialize physical layout without any descriptors");
    LayoutDescriptors empty{Descriptor(1, FileId(Version(NodeId{1}, 1)), 0)};
    EXPECT_EQ(ThrownMessage([&] { Write(context, empty, {}); }), "Cannot serialize empty layout descriptor");
    Descriptor one(1, FileId(Version(NodeId{1}, 1)), 0);
    one.Append(Pointer(SequenceUuid(1), Pointer::BlockInfo{0, 1}, Version(NodeId{1}, 1)));
    LayoutDescriptors tooMany(4097, one);
    EXPECT_EQ(ThrownMessage([&] { Write(context, tooMany, {}); }), "Invalid count of descriptors");
}

TEST(ObjectSerializer, MaximumDescriptorCountReads)
{
    Descriptor one(1, FileId(Version(NodeId{1}, 1)), 0);
    one.Append(Pointer(SequenceUuid(1), Pointer::BlockInfo{0, 1}, Version(NodeId{1}, 1)));
    LayoutDescriptors many(4096, one);
    auto context = SerializationContext::From(VolmarkV10);
    std::string object = Write(context, many, {});
    LayoutDescriptors read;
    ObjectSerializer::Deserialize(context, MemRange(object.data(), object.size()), &read, 0);
    EXPECT_EQ(read.size(), 4096u);

    // 4097 is refused after the MD5 check: same table, a count that claims one more.
    std::string table = object.substr(32);
    EXPECT_EQ(ReadError(context, WithHeader(table, 4097, ObjectLayoutV3)), "Invalid count of descriptors");
}

// The largest table the format allows (4096 descriptors of 128 data pointers with 12-byte versions) is
// exactly the largest header size a descriptor pointer may carry, and reads; one byte more is refused.
TEST(ObjectSerializer, HeaderSizeBoundsAreTheFormatsLargestTable)
{
    Descriptor full(1, FileId(Version(NodeId{1}, 1)), 0);
    for (uint32_t i = 0; i < Descriptor::MAX_POINTERS; ++i)
        full.Append(Pointer(SequenceUuid(1), Pointer::BlockInfo{i, 1}, Version(NodeId{1}, i)));
    LayoutDescriptors largest(ObjectSerializer::MAX_DESCRIPTORS, full);
    auto context = SerializationContext::From(VolmarkV10);
    MutableBuffer buffer;
    size_t end = ObjectSerializer::Serialize(context, largest, &buffer, 0);
    EXPECT_EQ(end, ObjectSerializer::MAX_HEADER_SIZE);
    LayoutDescriptors read;
    ObjectSerializer::Deserialize(context, MemRange(buffer.Data(), end), &read, 0);
    EXPECT_EQ(read.size(), largest.size());

    const struct
    {
        uint64_t headerSize;
        const char* error;
    } rows[] = {
        {0, "Descriptor pointer header size out of bounds"},
        {31, "Descriptor pointer header size out of bounds"},
        {32, NOTHING_THROWN},
        {ObjectSerializer::MAX_HEADER_SIZE, NOTHING_THROWN},
        {ObjectSerializer::MAX_HEADER_SIZE + 1, "Descriptor pointer header size out of bounds"},
        {0xFFFFFFFFu, "Descriptor pointer header size out of bounds"},
    };
    for (const auto& row : rows)
    {
        Pointer pointer(SequenceUuid(9), Pointer::DescriptorInfo{0, uint32_t(row.headerSize)}, Version::Zero);
        EXPECT_EQ(ThrownMessage([&] { ObjectSerializer::ValidateHeaderSize(pointer); }), row.error) << row.headerSize;
    }
}

// One changed region of the golden object per row and the error the reader must give.
TEST(ObjectSerializer, MutationTable)
{
    struct Case
    {
        const char* name;
        size_t offset;
        char value;
        size_t keep; // bytes of the object kept (0 = all)
        const char* error;
    };
    const Case cases[] = {
        {"short header", 0, 0, 31, "Deserializing buffer too small"},
        {"signature", 1, 0x00, 0, "Invalid signature"},
        {"version 0", 8, 0x00, 0, "Invalid version"},
        {"version 4", 8, 0x04, 0, "Invalid version"},
        {"data offset past the range", 5, 0x01, 0, "Deserializing buffer too small"},
        {"data offset inside the header", 4, 0x1f, 0, "Invalid header length"},
        {"data offset one more", 4, 0x5a, 0, "Invalid MD5"},
        {"table cut short", 0, 0, 88, "Deserializing buffer too small"},
        {"table byte", 40, 0x55, 0, "Invalid MD5"},
        {"md5 byte", 12, 0x00, 0, "Invalid MD5"},
        {"count 4097", 28, 0x01, 0, "Invalid count of descriptors"},
        {"block byte", 90, 'X', 0, NOTHING_THROWN},
    };
    auto context = SerializationContext::From(VolmarkV10);
    for (const Case& c : cases)
    {
        std::string object = GoldenObject();
        if (c.keep)
            object.resize(c.keep);
        else
            object[c.offset] = c.value;
        if (std::string(c.name) == "count 4097")
            PutU32(object, 28, 4097);
        EXPECT_EQ(ReadError(context, object), c.error) << c.name;
    }
}

// Tables whose MD5 is right but whose content is not: each with its error.
TEST(ObjectSerializer, TableContentChecks)
{
    auto context = SerializationContext::From(VolmarkV10);
    std::string goodTable = Unhex(GOLDEN_TABLE);
    struct Case
    {
        const char* name;
        std::string table;
        uint32_t count;
        uint32_t layoutVersion;
        const char* error;
    };
    std::string level0 = goodTable;
    level0[12] = 0;
    std::string level6 = goodTable;
    level6[12] = 6;
    std::string zeroCount = goodTable.substr(0, 21);
    PutU32(zeroCount, 17, 0);
    std::string tooManyPointers = goodTable;
    PutU32(tooManyPointers, 17, 129);
    std::string badStart = goodTable;
    badStart[0] = 0x10;
    PutU32(badStart, 13, 5);
    badStart[12] = 2;
    const Case cases[] = {
        {"level 0", level0, 1, ObjectLayoutV3, "Invalid layout level"},
        {"level 6", level6, 1, ObjectLayoutV3, "Invalid descriptor level"},
        {"pointer count 0", zeroCount, 1, ObjectLayoutV3, "Layout pointer count cannot be zero"},
        {"pointer count 129", tooManyPointers, 1, ObjectLayoutV3, "Max number of layout pointers exceeded"},
        {"start not aligned", badStart, 1, ObjectLayoutV3, "StartBlockId doesn't correspond to descriptor's level"},
        {"padding after the table", goodTable + std::string(4, '\0'), 1, ObjectLayoutV3, "Invalid header length"},
        {"table shorter than claimed", goodTable, 2, ObjectLayoutV3, "Unable to deserialize Version"},
        {"layout V1 with a descriptor", goodTable, 1, ObjectLayoutV1, "Invalid header length"},
        {"empty table", "", 0, ObjectLayoutV3, NOTHING_THROWN},
        {"empty table at V1", "", 0, ObjectLayoutV1, NOTHING_THROWN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadError(context, WithHeader(c.table, c.count, c.layoutVersion)), c.error) << c.name;
}

TEST(ObjectSerializer, SingleFileFlagFollowsTheFileIds)
{
    auto context = SerializationContext::From(VolmarkV10);
    Descriptor a(1, FileId(Version(NodeId{1}, 1)), 0);
    a.Append(Pointer(SequenceUuid(1), Pointer::BlockInfo{0, 1}, Version(NodeId{1}, 1)));
    Descriptor b(1, FileId(Version(NodeId{1}, 2)), 0);
    b.Append(Pointer(SequenceUuid(1), Pointer::BlockInfo{0, 1}, Version(NodeId{1}, 1)));
    std::string object = Write(context, {a, b}, {});
    LayoutDescriptors read;
    ObjectSerializer::Deserialize(context, MemRange(object.data(), object.size()), &read, 0);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].GetFlags(), 0u);
    EXPECT_EQ(read[1].GetFlags(), 0u);
}

// A V2 object: at V7 its Versions are 12 bytes, below V7 8 bytes (6 counter + 2 node).
TEST(ObjectSerializer, LayoutV2VersionWidths)
{
    std::string v7Table = Unhex(GOLDEN_TABLE);
    std::string v6Table = Unhex("10 00 00 00 00 00 07 00 01 00 00 00 00 01 00 00 00"
                                " 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10"
                                " 51 00 00 00 05 00 00 00 01 00 00 00 00 00 07 00");
    struct Case
    {
        VolmarkVersion volmark;
        std::string table;
        uint32_t offset;
    };
    for (const Case& c : {Case{VolmarkV7, v7Table, 89}, Case{VolmarkV6, v6Table, 81}})
    {
        std::string object = WithHeader(c.table, 1, ObjectLayoutV2) + "HELLO";
        LayoutDescriptors read;
        ObjectSerializer::Deserialize(SerializationContext{c.volmark, ObjectLayoutV3},
                                      MemRange(object.data(), object.size()), &read, 0);
        ASSERT_EQ(read.size(), 1u) << c.volmark;
        EXPECT_EQ(read[0].GetFileId(), FileId(Version(NodeId{7}, 0x10))) << c.volmark;
        EXPECT_EQ(read[0].GetPointers()[0].version, Version(NodeId{7}, 1)) << c.volmark;
        EXPECT_EQ(read[0].GetPointers()[0].data.offset, c.offset) << c.volmark;
    }
    // Read with the other volmark's widths the table no longer ends at the data offset.
    EXPECT_NE(ReadError(SerializationContext{VolmarkV6, ObjectLayoutV2}, WithHeader(v7Table, 1, ObjectLayoutV2)),
              NOTHING_THROWN);
    EXPECT_NE(ReadError(SerializationContext{VolmarkV7, ObjectLayoutV2}, WithHeader(v6Table, 1, ObjectLayoutV2)),
              NOTHING_THROWN);
}

TEST(ObjectSerializer, WritersLayoutVersionByVolmark)
{
    EXPECT_EQ(SerializationContext::From(VolmarkV6).layoutVersion, ObjectLayoutV2);
    EXPECT_EQ(SerializationContext::From(VolmarkV7).layoutVersion, ObjectLayoutV2);
    EXPECT_EQ(SerializationContext::From(VolmarkV8).layoutVersion, ObjectLayoutV3);
    EXPECT_EQ(ObjectLayoutVersionToKeyStackVersion(VolmarkV6, ObjectLayoutV3), KeyStackV3);
    EXPECT_EQ(ObjectLayoutVersionToKeyStackVersion(VolmarkV7, ObjectLayoutV2), KeyStackV3);
    EXPECT_EQ(ObjectLayoutVersionToKeyStackVersion(VolmarkV6, ObjectLayoutV2), KeyStackV2);
    EXPECT_EQ(ObjectLayoutVersionToKeyStackVersion(VolmarkV8, ObjectLayoutV1), KeyStackVersionUnknown);
    // V7 writes layout 2 with 12-byte versions: the golden table under a version-2 header.
    std::string object = Write(SerializationContext::From(VolmarkV7), GoldenDescriptors(), {"HELLO"});
    EXPECT_EQ(Hex(object.substr(32, 57)), GOLDEN_TABLE);
    EXPECT_EQ(object[8], 2);
}

// Below VolmarkV7 the writer gives Versions the 8 bytes its readers take, whatever the process runs at.
TEST(ObjectSerializer, VolmarksBelowV7WriteEightByteVersions)
{
    Descriptor descriptor(1, FileId(Version(NodeId{7}, 0x10)), 0);
    descriptor.Append(Pointer(SequenceUuid(1), Pointer::BlockInfo{81, 5}, Version(NodeId{7}, 1)));
    auto context = SerializationContext::From(VolmarkV6);
    EXPECT_EQ(DescriptorSerializer::CalculateSerializationSize(context, descriptor), 49u);
    std::string object = Write(context, {descriptor}, {"HELLO"});
    EXPECT_EQ(Hex(object.substr(32, 49)), "10 00 00 00 00 00 07 00 01 00 00 00 00 01 00 00 00"
                                          " 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10"
                                          " 51 00 00 00 05 00 00 00 01 00 00 00 00 00 07 00");
    LayoutDescriptors read;
    ObjectSerializer::Deserialize(context, MemRange(object.data(), object.size()), &read, 0);
    EXPECT_EQ(read.at(0).GetPointers().at(0).version, Version(NodeId{7}, 1));
    EXPECT_EQ(object.substr(81), "HELLO");
}
