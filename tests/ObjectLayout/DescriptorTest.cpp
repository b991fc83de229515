// Layout pointers and descriptors: level arithmetic, slot rules, the trailing-slot trim and printed forms.

#include <set>

#include <gtest/gtest.h>

#include "ObjectLayout/Descriptor.h"
#include "TestSupport/ThrownMessage.h"

using namespace ObjectLayout;

namespace
{
const FileId FILE_ID(Version(NodeId{2}, 77));

Uuid Id(unsigned char b)
{
    Uuid id{};
    id.data[15] = b;
    return id;
}

Pointer DataPtr(unsigned char b, uint32_t offset = 100)
{
    return Pointer(Id(b), Pointer::BlockInfo{offset, 10}, Version(NodeId{2}, b));
}

Pointer DescrPtr(unsigned char b)
{
    return Pointer(Id(b), Pointer::DescriptorInfo{0, 89}, Version::Zero);
}
} // namespace

TEST(Descriptor, LevelForBlock)
{
    const std::pair<uint32_t, int> cases[] = {{0, 1},         {127, 1},        {128, 2},     {16383, 2},
                                              {16384, 3},     {2097151, 3},    {2097152, 4}, {268435455, 4},
                                              {268435456, 5}, {4294967295u, 5}};
    for (auto [block, level] : cases)
        EXPECT_EQ(Descriptor::CalculateLevelFor(block), level) << block;
    EXPECT_EQ(Descriptor::CalculateDescriptorCapacity(5), 34359738368ull);
    EXPECT_EQ(Descriptor::CalculatePointerGranularity(5), 268435456u);
    EXPECT_EQ(ThrownMessage([] { Descriptor::CalculatePointerGranularity(0); }), "Invalid descriptor level");
    EXPECT_EQ(ThrownMessage([] { Descriptor::CalculateDescriptorCapacity(6); }), "Invalid descriptor level");
}

TEST(Descriptor, SlotsOfALevelTwoDescriptor)
{
    Descriptor d(2, FILE_ID, 16384);
    const std::pair<uint32_t, int> cases[] = {{16384, 0},   {16511, 0},  {16512, 1},
                                              {32767, 127}, {16383, -1}, {32768, -1}};
    for (auto [block, slot] : cases)
        EXPECT_EQ(d.GetPointerIndex(block), slot) << block;
}

TEST(Descriptor, ConstructionChecks)
{
    EXPECT_EQ(ThrownMessage([] { Descriptor(2, FILE_ID, 100); }),
              "StartBlockId doesn't correspond to descriptor's level");
    EXPECT_EQ(ThrownMessage([] { Descriptor(6, FILE_ID, 0); }), "Invalid descriptor level");
    EXPECT_EQ(ThrownMessage([] { Descriptor(0, FILE_ID, 0); }), "Uninitialized descriptor level");
    Descriptor d(1, FILE_ID, 0);
    EXPECT_EQ(ThrownMessage([&] { d.Init(); }), "Already initialized");
}

TEST(Descriptor, SetClearAndTruncate)
{
    Descriptor d(1, FILE_ID, 0);
    d.SetPointer(5, DataPtr(1));
    ASSERT_EQ(d.Size(), 6u);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(d.GetPointers()[i].IsUninitialized());
    d.SetPointer(0, DataPtr(2));
    d.ClearPointer(5);
    EXPECT_EQ(d.Size(), 1u);

    for (int i = 1; i < 6; ++i)
        d.SetPointer(i, DataPtr(i + 10));
    d.ClearPointer(2);
    EXPECT_EQ(d.Size(), 6u);
    EXPECT_TRUE(d.GetPointer(2).IsUninitialized());
    d.ClearPointer(100);
    EXPECT_EQ(d.Size(), 6u);
    d.Truncate(3); // slot 2 is empty: the trim leaves two
    EXPECT_EQ(d.Size(), 2u);
    d.Truncate(10);
    EXPECT_EQ(d.Size(), 2u);
    EXPECT_EQ(ThrownMessage([&] { d.ClearPointer(128); }), "parameter 'index' out of bounds");
    EXPECT_EQ(ThrownMessage([&] { d.SetPointer(128, DataPtr(1)); }), "parameter 'index' out of bounds");
    EXPECT_TRUE(d.GetPointer(127).IsUninitialized());
}

TEST(Descriptor, PointerTypeRulesAndCapacity)
{
    Descriptor leaf(1, FILE_ID, 0);
    EXPECT_EQ(ThrownMessage([&] { leaf.SetPointer(0, DescrPtr(1)); }), "Trying to set invalid pointer type");
    EXPECT_EQ(ThrownMessage([&] { leaf.Append(DescrPtr(1)); }), "Trying to append invalid pointer type");
    Descriptor inner(3, FILE_ID, 0);
    EXPECT_EQ(ThrownMessage([&] { inner.SetPointer(0, DataPtr(1)); }), "Trying to set invalid pointer type");
    for (int i = 0; i < 128; ++i)
        leaf.Append(DataPtr(1, i));
    EXPECT_LE(leaf.GetPointers().capacity(), 128u);
    EXPECT_EQ(ThrownMessage([&] { leaf.Append(DataPtr(1)); }), "Max number of layout pointers exceeded");
    EXPECT_EQ(leaf.Size(), 128u);
}

TEST(Descriptor, UpdateBlockInfoAndFlags)
{
    Descriptor inner(2, FILE_ID, 0);
    EXPECT_TRUE(inner.UpdateBlockInfo(300, Id(4), Pointer::DescriptorInfo{3, 200}));
    EXPECT_EQ(inner.GetPointer(2).descr.index, 3u);
    EXPECT_EQ(inner.GetPointer(2).version, Version::Zero);
    EXPECT_FALSE(inner.UpdateBlockInfo(16384, Id(4), Pointer::DescriptorInfo{3, 200}));
    Descriptor leaf(1, FILE_ID, 128);
    EXPECT_TRUE(leaf.UpdateBlockInfo(130, Id(5), Pointer::BlockInfo{40, 8}, Version(NodeId{1}, 9)));
    EXPECT_EQ(leaf.FindPointer(130).data.size, 8u);
    EXPECT_TRUE(leaf.FindPointer(131).IsUninitialized());
    EXPECT_TRUE(leaf.FindPointer(5).IsUninitialized());
    EXPECT_FALSE(leaf.SetFlag(SingleFileObject, true));
    EXPECT_TRUE(leaf.SetFlag(SingleFileObject, false));
    EXPECT_EQ(leaf.GetFlags(), 0u);
}

TEST(Descriptor, MovedFromIsDefault)
{
    Descriptor d(2, FILE_ID, 0);
    d.SetPointer(1, DescrPtr(3));
    Descriptor moved(std::move(d));
    EXPECT_EQ(moved.Size(), 2u);
    EXPECT_EQ(d.GetLevel(), 0);
    EXPECT_TRUE(d.GetFileId().IsNil());
    EXPECT_EQ(ThrownMessage([&] { d.GetPointer(0); }), "Uninitialized descriptor level");
    Descriptor assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.GetLevel(), 2);
    EXPECT_EQ(moved.GetLevel(), 0);
}

TEST(Pointer, OrderAndPrintedForms)
{
    EXPECT_EQ(Pointer().ToString(),
              "Pointer(physId=00000000-0000-0000-0000-000000000000, type=uninitialized, ver=0:0, noData=false)");
    Pointer descr(Id(1), Pointer::DescriptorInfo{4, 89}, Version::Zero);
    descr.noData = true;
    EXPECT_EQ(descr.ToString(), "Pointer(physId=00000000-0000-0000-0000-000000000001, type=descr, ver=0:0, "
                                "noData=true, descr.headerSize=89, descr.index=4)");
    EXPECT_EQ(DataPtr(2, 7).ToString(), "Pointer(physId=00000000-0000-0000-0000-000000000002, type=data, ver=2:2, "
                                        "noData=false, data.offset=7, data.size=10)");
    EXPECT_EQ(Pointer(Version(NodeId{1}, 5)).ToString(),
              "Pointer(physId=00000000-0000-0000-0000-000000000000, type=nil, ver=1:5, noData=false)");

    // Object id first (byte 0 most significant), then type, version, words; noData ignored.
    Uuid high{};
    high.data[0] = 1;
    EXPECT_TRUE(DataPtr(200) < Pointer(high, Pointer::BlockInfo{0, 0}, Version::Zero));
    EXPECT_TRUE(DataPtr(1) < Pointer(Id(1), Pointer::DescriptorInfo{0, 0}, Version::Zero));
    EXPECT_TRUE(DataPtr(1, 5) < DataPtr(1, 6));
    Pointer a = DataPtr(1);
    Pointer b = a;
    b.noData = true;
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
    std::set<Pointer> markers{a, b, DataPtr(1, 5)};
    EXPECT_EQ(markers.size(), 2u);
}

TEST(Descriptor, PathAndIdPrintedForms)
{
    std::ostringstream os;
    os << DescriptorId{Id(3), 7};
    EXPECT_EQ(os.str(), "{00000000-0000-0000-0000-000000000003, 7}");
    Descriptor leaf(1, FILE_ID, 128);
    leaf.Append(DataPtr(1));
    LayoutPath path{{DescrPtr(1), leaf}, {DataPtr(2), Descriptor()}};
    EXPECT_EQ(ToString(path), "[{" + DescrPtr(1).ToString() + ", descr.level=1, descr.startBlock=128}, {" +
                                  DataPtr(2).ToString() + ", empty descr}]");
}
