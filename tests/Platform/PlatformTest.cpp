#include <regex>

#include <gtest/gtest.h>

#include "Platform/FileNameValidator.h"
#include "Platform/OsVersion.h"
#include "Platform/Platform.h"

TEST(PlatformTest, OsVersionIsTheCutKernelRelease)
{
    const std::string version = Platform::GetOSVersion();
    EXPECT_TRUE(std::regex_match(version, std::regex(R"(^\d+\.\d+(\.\d+)?$)"))) << version;
    EXPECT_EQ(Platform::GetOSName(), "Linux");
}

TEST(PlatformTest, ReleaseCutting)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"6.1.0-18-amd64", "6.1.0"},
        {"5.15.153.1-microsoft-standard-WSL2", "5.15.153"},
        {"6.8.0", "6.8.0"},
        {"4.19", "4.19"},
        {"6.1.", "6.1"},
        {"  15.1\n", "15.1"},
        {"abc", "abc"},
    };
    for (const auto& [release, expected] : cases)
        EXPECT_EQ(OsVersion::CutRelease(release), expected) << release;
}

TEST(PlatformTest, VersionRules)
{
    EXPECT_EQ(OsVersion::ParseVersion(" 15.1\n"), "15.1");
    EXPECT_EQ(OsVersion::ParseVersion("14.6.1"), "14.6.1");
    EXPECT_EQ(OsVersion::ParseVersion("abc"), "unknown");
    EXPECT_EQ(OsVersion::ParseVersion("6"), "unknown");
    EXPECT_FALSE(OsVersion::IsVersionBefore("15.1", 15));
    EXPECT_TRUE(OsVersion::IsVersionBefore("14.6.1", 15));
    EXPECT_TRUE(OsVersion::IsVersionBefore("unknown", 1));
    EXPECT_FALSE(OsVersion::MaxAttrSizeFor("15.1").has_value());
    EXPECT_EQ(OsVersion::MaxAttrSizeFor("14.6.1"), 4u * 1024 * 1024);
    EXPECT_EQ(OsVersion::MaxAttrSizeFor("unknown"), 512u * 1024);
}
