#include <gtest/gtest.h>

#include <string>

#include "Common/Checksum/Md5Checksum.h"

namespace
{

TEST(Md5ChecksumTest, TextForm)
{
    const std::string empty = CalculateMD5Checksum(nullptr, 0);
    EXPECT_EQ(empty, "D4-1D-8C-D9-8F-00-B2-04-E9-80-09-98-EC-F8-42-7E");
    EXPECT_EQ(empty.size(), 47u);
    EXPECT_EQ(CalculateMD5Checksum("abc", 3), "90-01-50-98-3C-D2-4F-B0-D6-96-3F-7D-28-E1-7F-72");
    EXPECT_EQ(ToString(CalculateMD5Digest("abc", 3)), CalculateMD5Checksum("abc", 3));
}

TEST(Md5ChecksumTest, RunningChecksumIgnoresOrderAndCancelsRepeats)
{
    const std::string a = "record a";
    const std::string b = "record b";
    Md5Digest ab{};
    UpdateMD5Checksum(ToMemRange(a), ab);
    UpdateMD5Checksum(ToMemRange(b), ab);
    Md5Digest ba{};
    UpdateMD5Checksum(ToMemRange(b), ba);
    UpdateMD5Checksum(ToMemRange(a), ba);
    EXPECT_EQ(ab, ba);

    Md5Digest before = ab;
    UpdateMD5Checksum(ToMemRange(a), ab);
    UpdateMD5Checksum(ToMemRange(a), ab);
    EXPECT_EQ(ab, before);

    Md5Digest single{};
    UpdateMD5Checksum(ToMemRange(a), single);
    EXPECT_EQ(single, CalculateMD5Digest(a.data(), a.size()));
}

} // namespace
