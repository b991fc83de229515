// The file metadata record, its change and the tiering data: the bytes that ride in block aux data, the
// text forms, the day arithmetic and the builders.

#include <gtest/gtest.h>

#include <sstream>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Time/TimeUnits.h"
#include "Common/Tuple/Tuple.h"
#include "Metadata/FileMetadata.h"
#include "Metadata/FileMetadataOperation.h"
#include "Metadata/TieringData/Builder/TieringDataBuilder.h"
#include "TestSupport/ThrownMessage.h"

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

template <class T> std::string Text(const T& value)
{
    std::ostringstream os;
    os << value;
    return os.str();
}

TEST(FileMetadataRecordTest, SerialisedOperationMatchesTheGoldenBytes)
{
    const FileMetadataOperation op =
        FileMetadataOperation::BuildUpdated(1, 2, 262144, 300000, StorageTiering::TieringData{0x7FFFFFFFFFFFFFFEull});
    const std::string bytes = op.Serialize();
    EXPECT_EQ(bytes.size(), 57u);
    EXPECT_EQ(Hex(bytes), "04 ff ff ff ff ff ff ff ff 08 18 00 00 00 04 00 00 00 00 00 01 00 00 00 00 00 00 00 02 00 "
                          "00 00 00 00 00 00 04 e0 93 04 00 00 00 00 00 07 09 00 04 fe ff ff ff ff ff ff 7f");
    EXPECT_EQ(FileMetadataOperation::Deserialize(bytes), op);

    // Element 1 must be a 24-byte range: shorter, longer or of another kind is refused, not read past.
    const ConstTuple tuple(bytes);
    char times[25] = {};
    for (const Tuple& bad : {Tuple::Make(~0ull, MemRange(times, 23)), Tuple::Make(~0ull, MemRange(times, 25)),
                             Tuple::Make(~0ull, uint64_t(5))})
        EXPECT_THROW(FileMetadataOperation::Deserialize(bad.ToString()), KeyValueParseException);
    // Elements after the fourth are ignored.
    const Tuple longer = Tuple::Make(~0ull, tuple.Get(1).AsMemRange(), uint64_t(300000),
                                     ConstTuple(Tuple::Make(uint64_t(86400))), uint64_t(9));
    EXPECT_EQ(FileMetadataOperation::Deserialize(longer.ToString()).tieringData.lastAccessDay, 86400u);
}

TEST(FileMetadataRecordTest, TextFormsAndConversions)
{
    const FileMetadata metadata{300, 10, 20, StorageTiering::TieringData{86400}};
    EXPECT_EQ(Text(metadata),
              "FileMetadata(size=300, creationTime=10, updateTime=20, TieringData(lastAccessDay=86400))");
    EXPECT_EQ(Text(ExternalFileMetadata{2, 8}), "ExternalFileMetadata(basePointerType=2, size=8)");
    EXPECT_EQ(Text(StorageTiering::TieringData::Empty()), "TieringData(lastAccessDay=0)");

    const FileMetadata back = FileMetadata::MakeFromV6FileMetadata(metadata.ToV6FileMetadata());
    EXPECT_EQ(back.size, 300u);
    EXPECT_EQ(back.creationTime, 10u);
    EXPECT_EQ(back.updateTime, 20u);
    EXPECT_EQ(back.tieringData, StorageTiering::TieringData::Empty());
    // Records that differ only in their tiering data differ.
    EXPECT_FALSE(back == metadata);

    const FileMetadataOperation fresh = FileMetadataOperation::BuildNew();
    EXPECT_EQ(fresh.createTime, fresh.updateTime);
    EXPECT_EQ(fresh.fileSize, 0u);
    EXPECT_FALSE(fresh.truncate);
}

TEST(FileMetadataRecordTest, TieringDayRoundsTowardsMinusInfinity)
{
    const int64_t day = StorageTiering::TieringData::NANOS_PER_DAY;
    const std::vector<std::pair<int64_t, int64_t>> rows = {
        {0, 0}, {day - 1, 0}, {day, 86400}, {-1, -86400}, {-day, -86400}, {-day - 1, -172800}, {3 * day + 5, 259200},
    };
    for (const auto& [nanos, seconds] : rows)
        EXPECT_EQ(StorageTiering::TieringData::Build(nanos).lastAccessDay, static_cast<uint64_t>(seconds)) << nanos;
    EXPECT_EQ(StorageTiering::TieringData::Empty(), StorageTiering::TieringData::Build(0));
}

TEST(FileMetadataRecordTest, BuildersByFormatAndMode)
{
    auto build = [](VolmarkVersion version, int32_t mode) {
        return TieringDataBuilderFactory::Build({nullptr, version, mode});
    };

    // Below V7 both builders give the empty value; the real one then gives the fixed value on every call.
    EXPECT_EQ(build(6, SystemTime)->BuildData(StorageTiering::Producer::FileWrite).lastAccessDay, 0u);
    EXPECT_EQ(build(6, Instrumented)->BuildData(StorageTiering::Producer::FileWrite).lastAccessDay, 0u);
    const auto real = build(VolmarkV7, SystemTime);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(real->BuildData(StorageTiering::Producer::FileWrite).lastAccessDay, 9223372036854775806ull);
    EXPECT_EQ(ThrownMessage([&] { real->InstrumentedIncrement(); }),
              "TieringDataBuilder - InstrumentedIncrement can only be used with Instrumented time");

    // The instrumented builder starts on today and moves one day per increment, never with the clock.
    const auto mock = build(VolmarkV10, Instrumented);
    const uint64_t today = static_cast<uint64_t>(GetToday());
    EXPECT_EQ(mock->BuildData(StorageTiering::Producer::FileWrite).lastAccessDay, today);
    mock->InstrumentedIncrement();
    EXPECT_EQ(mock->BuildData(StorageTiering::Producer::FileWrite).lastAccessDay, today + 86400);
    mock->InstrumentedIncrement();
    EXPECT_EQ(mock->BuildData(StorageTiering::Producer::FileWrite).lastAccessDay, today + 172800);

    EXPECT_EQ(ThrownMessage([&] { build(VolmarkV10, 2); }), "Invalid TodayProviderMode: 2");
    EXPECT_EQ(ThrownMessage([&] { build(VolmarkV10, -1); }), "Invalid TodayProviderMode: -1");
}

} // namespace
