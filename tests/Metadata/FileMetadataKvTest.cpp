// The file metadata interface of the file layers, per format: keys, ranges, the local index, the
// notification filter and the values (V3's raw 24 bytes included).

#include <gtest/gtest.h>

#include "KvTestUtil.h"
#include "MetaStore/MetaStore/PartialValue.h"
#include "Metadata/KvHelpers/FileMetadataKvHelper.h"
#include "TestSupport/ThrownMessage.h"

using namespace KvTest;

namespace
{
const FileId kFile(Version(NodeId(7), 0x0102));
const std::string hF = "05 0201000000000000 07000000";
const FileMetadata kMeta{5, 6, 7, StorageTiering::TieringData{86400}};

bool InRange(const TupleRange& range, const ConstTuple& key)
{
    return range.Begin().Compare(key) <= 0 && key.Compare(range.End()) <= 0;
}
} // namespace

TEST(FileMetadataKvTest, V3RecordsAreRawAndKeptApart)
{
    const auto v3 = FileMetadataKvHelperBase::CreateHelper(VolmarkV3);
    EXPECT_NE(dynamic_cast<const V3::FileMetadataKvHelper*>(v3.get()), nullptr);
    EXPECT_EQ(Hex(v3->CreateKey(kFile)), Squeeze("02 83 " + hF));
    const Tuple local = v3->CreateLocalKey(NodeId(7), kFile);
    EXPECT_EQ(Hex(local), Squeeze("02 85 03 07000000 " + hF));
    EXPECT_EQ(Hex(v3->CreateValue(kMeta)), Squeeze("0500000000000000 0600000000000000 0700000000000000"));
    EXPECT_EQ(v3->ParseValue(v3->CreateValue(kMeta)), (FileMetadata{5, 6, 7, {}}));
    EXPECT_THROW(v3->ParseValue(ConstTuple("\x01\x02", 2)), KeyValueParseException);

    EXPECT_TRUE(v3->IsMetadataKey(local));
    EXPECT_TRUE(v3->IsLocalMetadataKey(local));
    EXPECT_FALSE(v3->IsGlobalMetadataKey(local));
    EXPECT_TRUE(v3->IsGlobalMetadataKey(v3->CreateKey(kFile)));
    EXPECT_EQ(v3->ParseINodeId(local), kFile);
    EXPECT_EQ(v3->ParseINodeId(v3->CreateKey(kFile)), kFile);
    EXPECT_TRUE(InRange(v3->CreateLocalKeyRange(NodeId(7)), local));
    EXPECT_FALSE(InRange(v3->CreateLocalKeyRange(NodeId(8)), local));
    const MetadataKeyFilter filter = v3->GetMetadataNotificationFilter();
    EXPECT_TRUE(filter(v3->CreateKey(kFile)));
    EXPECT_FALSE(filter(local));
    EXPECT_EQ(ThrownMessage(
                  [&] {
                      v3->CreateLocalMetadataIndex(ConstKeyValue{local, Tuple()});
                  }),
              "Local metadata index not implemented in V3");
}

TEST(FileMetadataKvTest, NewerFormatsForwardToTheFacade)
{
    for (VolmarkVersion version : {VolmarkV4, VolmarkV8, VolmarkV10, VolmarkV11})
    {
        SCOPED_TRACE(version);
        auto helper = FileMetadataKvHelperBase::CreateHelper(version);
        EXPECT_NE(dynamic_cast<const FileMetadataKvHelper*>(helper.get()), nullptr);
        const Tuple global = helper->CreateKey(kFile);
        const Tuple local = helper->CreateLocalKey(NodeId(7), kFile);
        EXPECT_EQ(Hex(global), Squeeze("02 02 " + hF + " 02 14"));
        const KeyValue index = helper->CreateLocalMetadataIndex(ConstKeyValue{local, Tuple()});
        EXPECT_EQ(Hex(index.key), Squeeze("02 80 03 07000000 " + hF));
        EXPECT_TRUE(helper->LocalMetadataKeyFromIndex(index.key).BytesEqual(local));
        EXPECT_TRUE(InRange(helper->CreateLocalKeyRange(NodeId(7)), index.key));
        EXPECT_TRUE(InRange(helper->CreateKeyRange(), local));
        const Tuple stored = PartialValue::Materialize(Tuple(), helper->CreateValue(kMeta));
        const FileMetadata expected = version <= VolmarkV6 ? FileMetadata{5, 6, 7, {}} : kMeta;
        EXPECT_EQ(helper->ParseValue(stored), expected);
        MetadataKeyFilter filter = helper->GetMetadataNotificationFilter();
        helper.reset(); // the filter keeps what it needs
        EXPECT_TRUE(filter(global));
        EXPECT_TRUE(filter(local));
        EXPECT_FALSE(filter(index.key));
    }
}
