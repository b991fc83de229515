// Statistics and user activity records: hand-written bytes of every key kind per key stack, the key tests
// and the refusals of the older codec.

#include <gtest/gtest.h>

#include "KvTestUtil.h"
#include "Metadata/KvHelpers/StatsKvHelper.h"
#include "TestSupport/ThrownMessage.h"

using namespace KvTest;

TEST(StatsKvTest, KeysEncodeToTheirHandWrittenBytes)
{
    const auto ks3 = StatsKvHelperBase::CreateHelper(KeyStackV3);
    const auto ks2 = StatsKvHelperBase::CreateHelper(KeyStackV2);
    const auto ks1 = StatsKvHelperBase::CreateHelper(KeyStackV1);
    const NodeId node(0x12345);
    struct Case
    {
        const char* name;
        Tuple tuple;
        std::string hex;
    };
    const std::vector<Case> cases = {
        {"io key stack 3", ks3->CreateIOStatsKey(node, 3, std::nullopt), "02 04 02 01 03 45230100 02 03"},
        {"io key stack 3 sub-type", ks3->CreateIOStatsKey(node, 3, 7), "02 04 02 01 03 45230100 02 03 02 07"},
        {"io key stack 2 keeps 16 bits", ks2->CreateIOStatsKey(node, 3, std::nullopt), "02 04 02 01 03 45230000 02 03"},
        {"io key stack 1", ks1->CreateIOStatsKey(node, 3, std::nullopt), "02 04 02 01 02 03 03 45230000"},
        {"volmark size", StatsKvHelperBase::CreateFsSizeKey(), "02 04 02 02 03 01000000"},
        {"entries", StatsKvHelperBase::CreateFsEntriesKey(), "02 04 02 02 03 02000000"},
        {"used storage", StatsKvHelperBase::CreateUsedStorageKey(), "02 04 02 02 03 03000000"},
        {"external count", StatsKvHelperBase::CreateExternalFileCountKey(), "02 04 02 02 03 04000000"},
        {"external size of type 1", StatsKvHelperBase::CreateExternalFileSizeKey(1), "02 04 02 02 03 05000000 02 01"},
        {"value", ks3->CreateFsSizeValue(9), "04 0900000000000000"},
        {"value key stack 1", ks1->CreateFsSizeValue(9), "0900000000000000"},
        {"user activity V11", UserActivityKvHelper::MakeKey(VolmarkV11, "a", "b", NodeId(7)),
         "02 0f 0d 01 61 00 0d 01 62 00 03 07000000"},
        {"user activity V3", UserActivityKvHelper::MakeKey(VolmarkV3, "a", "b", NodeId(7)),
         "02 0f 01 0100 61 00 01 0100 62 00 03 07000000"},
        {"user activity value", UserActivityKvHelper::MakeValue(0x0102), "04 0201000000000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(c.tuple), Squeeze(c.hex)) << c.name;
}

TEST(StatsKvTest, KeyTestsAndReaders)
{
    const auto ks3 = StatsKvHelperBase::CreateHelper(KeyStackV3);
    EXPECT_TRUE(StatsKvHelperBase::IsExternalFileSizeKey(StatsKvHelperBase::CreateExternalFileSizeKey()));
    EXPECT_FALSE(StatsKvHelperBase::IsExternalFileSizeKey(StatsKvHelperBase::CreateExternalFileSizeKey(1)));
    EXPECT_TRUE(StatsKvHelperBase::IsFsSizeKey(Tuple::Make(uint8_t(4), uint8_t(2), uint32_t(1), uint32_t(9))));
    EXPECT_FALSE(StatsKvHelperBase::IsFsSizeKey(StatsKvHelperBase::CreateFsEntriesKey()));
    EXPECT_FALSE(StatsKvHelperBase::IsFsSizeKey(Tuple::Make(uint8_t(4), uint8_t(2), std::string("x"))));
    EXPECT_FALSE(StatsKvHelperBase::IsFsSizeKey(Tuple::Make(uint8_t(4))));
    EXPECT_FALSE(StatsKvHelperBase::IsUsedStorageKey(ConstTuple("\x02\x04\x11\x09", 4)));

    EXPECT_EQ(ks3->GetIOStatsSubType(ks3->CreateIOStatsKey(NodeId(1), 3, std::nullopt)), std::nullopt);
    EXPECT_EQ(ks3->GetIOStatsSubType(ks3->CreateIOStatsKey(NodeId(1), 3, 7)), std::optional<uint8_t>(7));
    EXPECT_EQ(ks3->GetIOStatsType(ks3->CreateIOStatsKey(NodeId(1), 3, 7)), 3);
    EXPECT_EQ(ks3->GetFsStatValue(ks3->CreateUsedStorageValue(1234)), 1234u);

    auto inRange = [](const TupleRange& range, const Tuple& key)
    { return range.Begin().Compare(key) <= 0 && key.Compare(range.End()) <= 0; };
    EXPECT_TRUE(inRange(UserActivityKvHelper::GetRange(), UserActivityKvHelper::MakeKey(VolmarkV11, "a", "b", 1)));
    EXPECT_FALSE(inRange(UserActivityKvHelper::GetRange(), Tuple::Make(uint8_t(16), std::string("a"))));
    EXPECT_TRUE(inRange(StatsKvHelperBase::GetIOStatsRange(), ks3->CreateIOStatsKey(NodeId(1), 3, 7)));
    EXPECT_FALSE(inRange(StatsKvHelperBase::GetIOStatsRange(), StatsKvHelperBase::CreateFsSizeKey()));

    const auto ks1 = StatsKvHelperBase::CreateHelper(KeyStackV1);
    EXPECT_EQ(ThrownMessage([&] { ks1->CreateIOStatsKey(NodeId(1), 3, 7); }),
              "IO stats subtypes are not implemented for V3 volmarks");
    EXPECT_EQ(ThrownMessage([&] { ks1->CreateAccessSizeByDateValue(1); }),
              "AccessSizeByDate is not implemented for V3");
    EXPECT_EQ(ThrownMessage([] { StatsKvHelperBase::CreateHelper(KeyStackVersionUnknown); }),
              "Provided KeyStackVersion: [0] must be >= KeyStackV2");
}
