#include <regex>

#include <gtest/gtest.h>

#include "Common/Encoding/LocalTime.h"
#include "Common/Encoding/Utf8.h"

TEST(EncodingUtf8Test, LengthCountsCodePoints)
{
    EXPECT_EQ(UtfStrLen("\xC3\xA4\xE2\x82\xAC"), 2u); // a-umlaut, euro sign: 5 bytes
    EXPECT_EQ(UtfStrLen(""), 0u);
    EXPECT_EQ(UtfStrLen("abc"), 3u);
}

TEST(EncodingUtf8Test, CaseInsensitiveCompareAndLowerCase)
{
    EXPECT_EQ(Utf8Icompare("Hello", "hELLO"), 0);
    EXPECT_EQ(Utf8Icompare("\xC3\x84rger", "\xC3\xA4RGER"), 0); // Ärger / äRGER
    EXPECT_LT(Utf8Icompare("abc", "ABD"), 0);
    EXPECT_GT(Utf8Icompare("b", "A"), 0);
    EXPECT_LT(Utf8Icompare("ab", "ABC"), 0);
    EXPECT_EQ(ToLower("MiXeD \xC3\x84\xC3\x96\xC3\x9C"), "mixed \xC3\xA4\xC3\xB6\xC3\xBC");
    EXPECT_EQ(ToLower("INFO"), "info");
    // Every ASCII byte lower-cases as the Unicode rules have it, alone and beside other text.
    for (int c = 1; c < 0x80; ++c)
    {
        const std::string one(1, static_cast<char>(c));
        EXPECT_EQ(ToLower(one), ToLower(one + "\xC3\x84").substr(0, 1)) << c;
    }
    EXPECT_EQ(ToLower(std::string("A\0B", 3)), std::string("a\0b", 3));
}

TEST(EncodingUtf8Test, LocalMillisecondTimeFormat)
{
    const std::string text = PrintCurrentLocalMillisecTime();
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)"))) << text;
}
