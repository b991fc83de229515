// Records of key space 18: hand-written bytes of the data store key and value, a round trip of every
// field, the refusal of other kinds, the rekey mark as a partial value and the key ranges.

#include <gtest/gtest.h>

#include "KvTestUtil.h"
#include "MetaStore/MetaStore/PartialValue.h"
#include "Metadata/ExternalFiles/ExternalFilesKvHelper.h"
#include "TestSupport/ThrownMessage.h"

using namespace KvTest;
constexpr auto A = Tuple::Adaptive;

namespace
{
bool InRange(const TupleRange& range, const ConstTuple& key)
{
    return range.Begin().Compare(key) <= 0 && key.Compare(range.End()) <= 0;
}

S3DataStore Store()
{
    S3DataStore s3;
    s3.accessKey = "ak";
    s3.hubSecretKey = Tuple::Make<A>(std::string("h"));
    s3.adminSecretKey = Tuple::Make<A>(std::string("m"));
    s3.bucket = "b";
    s3.region = "r";
    s3.endpoint = "e";
    s3.urlExpirationMinutes = 4320;
    s3.useHttps = true;
    s3.useVirtualAddressing = false;
    return s3;
}
} // namespace

TEST(ExternalFilesKvTest, DataStoreRecordBytesAndRoundTrip)
{
    Uuid keyId;
    std::fill(std::begin(keyId.data), std::end(keyId.data), 0x22);
    EXPECT_EQ(Hex(ExternalFilesKvHelper::DataStores::MakeKey("A")), Squeeze("02 12 02 01 0d 01 41 00"));
    const Tuple value = ExternalFilesKvHelper::DataStores::MakeValue(keyId, Store());
    // kind 0; (b, r, e, u8 1, u8 0, u32 4320); (key id, "ak", ("h"), ("m"))
    EXPECT_EQ(Hex(value), Squeeze("02 00"
                                  " 0f 15 0d 01 62 00 0d 01 72 00 0d 01 65 00 02 01 02 00 03 e0100000"
                                  " 0f 22 06 22222222222222222222222222222222 0d 02 616b 00 0f 04 0d 01 68 00"
                                  " 0f 04 0d 01 6d 00"));
    const DataStoreInfo info =
        ExternalFilesKvHelper::DataStores::Parse(ExternalFilesKvHelper::DataStores::MakeKey("A"), value);
    EXPECT_EQ(info.name, "A");
    EXPECT_EQ(info.keyId, keyId);
    const S3DataStore& back = std::get<S3DataStore>(info.store);
    EXPECT_EQ(back.accessKey, "ak");
    EXPECT_TRUE(back.hubSecretKey.BytesEqual(Store().hubSecretKey));
    EXPECT_TRUE(back.adminSecretKey.BytesEqual(Store().adminSecretKey));
    EXPECT_EQ(back.bucket + back.region + back.endpoint, "bre");
    EXPECT_EQ(back.urlExpirationMinutes, 4320u);
    EXPECT_TRUE(back.useHttps);
    EXPECT_FALSE(back.useVirtualAddressing);
    EXPECT_EQ(ExternalFilesKvHelper::DataStores::ParseKeyIdValue(value), keyId);

    Tuple otherKind = value;
    otherKind.SetAdaptive(0, TupleElement(uint8_t(1)));
    EXPECT_EQ(ThrownMessage([&] { ExternalFilesKvHelper::DataStores::ParseValue(otherKind); }),
              "Unsupported data store type: 1");
    const Tuple bucket =
        Tuple::Make<A>(std::string("b"), std::string("r"), std::string("e"), uint8_t(1), uint8_t(2), uint32_t(4320));
    const Tuple twoMeansTrue =
        Tuple::Make<A>(uint8_t(0), bucket, ExternalFilesKvHelper::DataStores::MakeS3KeyTuple(keyId, Store()));
    EXPECT_TRUE(
        std::get<S3DataStore>(ExternalFilesKvHelper::DataStores::ParseValue(twoMeansTrue)).useVirtualAddressing);
    EXPECT_THROW(ExternalFilesKvHelper::DataStores::ParseValue(Tuple::Make<A>(uint8_t(0), bucket)),
                 KeyValueParseException);
}

TEST(ExternalFilesKvTest, RekeysIndexesAndRanges)
{
    const Uuid keyId = UuidGenerator().Generate();
    const Tuple mark = ExternalFilesKvHelper::DataStoreRekeys::MakeGcTimestampValue(77);
    EXPECT_EQ(mark.ElementCount(), 2u);
    EXPECT_EQ(mark.Get(1).GetType(), TupleElementType::AnySuffix);
    const Tuple stored = PartialValue::Materialize(ExternalFilesKvHelper::DataStoreRekeys::MakeValue("old"), mark);
    EXPECT_EQ(ExternalFilesKvHelper::DataStoreRekeys::ParseGcTimestampValue(stored), 77u);
    EXPECT_EQ(stored.Get(1).TextAsString(), "old");

    const DataStoreRekey rekey{keyId, "A"};
    const DataStoreRekey parsed =
        ExternalFilesKvHelper::DataStoreRekeys::ParseKey(ExternalFilesKvHelper::DataStoreRekeys::MakeKey(rekey));
    EXPECT_EQ(parsed.keyId, keyId);
    EXPECT_EQ(parsed.dataStoreName, "A");
    EXPECT_TRUE(InRange(ExternalFilesKvHelper::DataStoreRekeys::MakeKeyRange("A"),
                        ExternalFilesKvHelper::DataStoreRekeys::MakeKey("A", keyId)));
    EXPECT_FALSE(InRange(ExternalFilesKvHelper::DataStoreRekeys::MakeKeyRange("A"),
                         ExternalFilesKvHelper::DataStoreRekeys::MakeKey("AB", keyId)));
    EXPECT_TRUE(
        InRange(ExternalFilesKvHelper::DataStores::MakeKeyRange(), ExternalFilesKvHelper::DataStores::MakeKey("A")));
    EXPECT_FALSE(InRange(ExternalFilesKvHelper::DataStoreRekeys::MakeKeyRange(),
                         ExternalFilesKvHelper::DataStores::MakeKey("A")));

    const FileId file(Version(NodeId(1), 2));
    const TupleRange one = ExternalFilesKvHelper::PresignedUrlExpiration::MakeKeyRange(5, file);
    EXPECT_TRUE(InRange(one, ExternalFilesKvHelper::PresignedUrlExpiration::MakeKey(5, file)));
    EXPECT_FALSE(InRange(one, ExternalFilesKvHelper::PresignedUrlExpiration::MakeKey(6, file)));
    EXPECT_EQ(ExternalFilesKvHelper::DataStoreNameIndex::ParseValue(
                  ExternalFilesKvHelper::DataStoreNameIndex::MakeValue("A")),
              "A");
}
