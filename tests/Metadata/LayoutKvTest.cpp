// Layout records of both generations: hand-written bytes of garbage markers and V3 records, the merge of
// a file's layout records, garbage ranges and object names.

#include <gtest/gtest.h>

#include "KvTestUtil.h"
#include "MetaStore/MetaStore/PartialValue.h"
#include "Metadata/FileLayout/LayoutKvHelper.h"
#include "Metadata/KvHelpers/BasePointerKvHelper.h"
#include "TestSupport/ThrownMessage.h"

using namespace KvTest;
using namespace ObjectLayout;

namespace
{
const FileId kFile(Version(NodeId(7), 0x0102));
const std::string hF = "05 0201000000000000 07000000";
const Version kVer(NodeId(2), 5);
const std::string hV = "05 0500000000000000 02000000";

Uuid Filled(uint8_t byte)
{
    Uuid id;
    std::fill(std::begin(id.data), std::end(id.data), byte);
    return id;
}
const std::string hU = "06 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

bool InRange(const TupleRange& range, const ConstTuple& key)
{
    return range.Begin().Compare(key) <= 0 && key.Compare(range.End()) <= 0;
}
} // namespace

TEST(LayoutKvTest, GarbageMarkersOfEveryPointerType)
{
    const auto codec = LayoutKvHelperBase::CreateHelper(VolmarkV11);
    const Pointer data(Filled(0xaa), Pointer::BlockInfo{0x10, 0x20}, kVer);
    const Pointer descr(Filled(0xaa), Pointer::DescriptorInfo{4, 0x100}, kVer);
    Pointer nil(kVer);
    nil.physId = Filled(0xaa);
    struct Case
    {
        const char* name;
        Pointer pointer;
        std::string key, value;
        uint8_t type;
        std::optional<uint32_t> first, second;
    };
    const std::vector<Case> cases = {
        {"data", data, "02 01 " + hF + " " + hV + " " + hU + " 02 00", "03 10000000 03 20000000", 1, 0x10, 0x20},
        {"descriptor", descr, "02 01 " + hF + " " + hV + " " + hU + " 02 01", "03 00010000 03 00000000", 2, 0x100, 0},
        {"nil", nil, "02 01 " + hF + " " + hV + " " + hU + " 02 01", "", 3, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
    {
        const Tuple key = codec->MakeGarbageKey(kFile, c.pointer);
        const Tuple value = codec->MakeGarbageValue(c.pointer);
        EXPECT_EQ(Hex(key), Squeeze(c.key)) << c.name;
        EXPECT_EQ(Hex(value), Squeeze(c.value)) << c.name;
        LayoutKvHelperBase::GarbageMarker marker;
        codec->ParseGarbageKeyValue(key, value, &marker);
        EXPECT_EQ(marker.fileId, kFile) << c.name;
        EXPECT_EQ(marker.version, kVer) << c.name;
        EXPECT_EQ(marker.physId, Filled(0xaa)) << c.name;
        EXPECT_EQ(marker.type, c.type) << c.name;
        EXPECT_EQ(marker.offsetOrHeaderSize, c.first) << c.name;
        EXPECT_EQ(marker.size, c.second) << c.name;
        EXPECT_TRUE(codec->IsGarbageKey(key));
        EXPECT_TRUE(InRange(codec->GetGarbageKeyRange(Tuple()), key));
        EXPECT_TRUE(InRange(codec->GetGarbageKeyRange(key), key));
    }
    EXPECT_FALSE(InRange(codec->GetGarbageKeyRange(Tuple()), codec->MakeLiveKey(kFile)));
    EXPECT_EQ(LayoutKvHelperBase::CreateObjectKey("obj", ""), "obj");
    EXPECT_EQ(LayoutKvHelperBase::CreateObjectKey(Filled(0xaa), "pre"), "pre/aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa");
}

TEST(LayoutKvTest, PartialInfoKeepsTheBasePointerOfItsOwnRecord)
{
    const auto codec = LayoutKvHelperBase::CreateHelper(VolmarkV11);
    ObjectLayout::SingleObjectPointer single;
    single.encryptedUrl = "u";
    single.checksum = "c";
    single.dataStoreKeyId = Filled(0x11);
    const Pointer root(Filled(0xaa), Pointer::BlockInfo{1, 2}, kVer);
    Tuple meta = PartialValue::Materialize(Tuple(), codec->MakeRootPointerValue(root));
    meta = PartialValue::Materialize(meta, codec->MakeExternalMetadataValue(single, ExternalFileMetadata{1, 99}));
    Info info;
    codec->ParsePartialInfo(codec->MakeBasePointerKey(kFile), codec->MakeBasePointerValue(single), &info);
    codec->ParsePartialInfo(codec->MakeLiveKey(kFile), meta, &info);
    codec->ParsePartialInfo(Tuple::Make(uint8_t(64)), Tuple(), &info); // another key changes nothing
    ASSERT_EQ(info.basePointer.index(), 1u);
    EXPECT_EQ(std::get<1>(info.basePointer).dataStoreKeyId, Filled(0x11));
    EXPECT_EQ(*info.rootPointer, root);
    EXPECT_EQ(info.basePointerType, 1);
    EXPECT_EQ(info.extFileSize, 99u);
    EXPECT_TRUE(codec->IsLiveKey(codec->MakeLiveKey(kFile)));
    EXPECT_EQ(codec->LiveKeyToLogicalId(codec->MakeLiveKey(kFile)), kFile);
    EXPECT_TRUE(codec->GetLayoutNotificationFilter()(codec->MakeLiveKey(kFile)));
}

TEST(LayoutKvTest, V3RecordsKeepTheirOwnLayout)
{
    const auto codec = LayoutKvHelperBase::CreateHelper(VolmarkV3);
    EXPECT_EQ(Hex(codec->MakeLiveKey(kFile)), Squeeze("02 02 02 01 " + hF));
    const Pointer descr(Filled(0xaa), Pointer::DescriptorInfo{4, 0x100}, kVer);
    const Tuple garbage = codec->MakeGarbageKey(kFile, descr);
    EXPECT_EQ(Hex(garbage), Squeeze("02 02 02 02 " + hU));
    EXPECT_EQ(Hex(codec->MakeGarbageValue(descr)), Squeeze("02 02 03 00010000"));
    LayoutKvHelperBase::GarbageMarker marker;
    codec->ParseGarbageKeyValue(garbage, codec->MakeGarbageValue(descr), &marker);
    EXPECT_FALSE(marker.fileId);
    EXPECT_EQ(marker.type, 2);
    EXPECT_EQ(marker.offsetOrHeaderSize, 0x100u);
    EXPECT_TRUE(codec->IsGarbageKey(garbage));
    EXPECT_FALSE(codec->IsLiveKey(garbage));

    Pointer uninitialized;
    uninitialized.version = kVer;
    uninitialized.noData = true;
    const Tuple rootValue = codec->MakeRootPointerValue(uninitialized);
    EXPECT_EQ(rootValue.ElementCount(), 4u);
    const auto back = codec->ParseRootPointerValue(rootValue);
    EXPECT_EQ(back->version, kVer);
    EXPECT_TRUE(back->noData);
    const Pointer data(Filled(0xaa), Pointer::BlockInfo{5, 6}, kVer);
    EXPECT_EQ(codec->ParseRootPointerValue(codec->MakeRootPointerValue(data))->data.size, 6u);
    EXPECT_EQ(ThrownMessage([&] { codec->MakeBasePointerKey(kFile); }),
              "Base root pointer is not supported in volmark versions V3");
    EXPECT_THROW(LayoutKvHelperBase::CreateHelper(VolmarkV12), VolmarkVersionException);
}
