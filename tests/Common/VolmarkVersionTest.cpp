#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Common/Tuple/Tuple.h"
#include "Common/Utils/Singleton.h"
#include "Common/Volmark/DaemonContext.h"
#include "Common/Volmark/ExecutableVersion.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "TestSupport/ThrownMessage.h"

TEST(VolmarkVersionTest, KeyStackOfEachFormat)
{
    const std::map<VolmarkVersion, KeyStackVersion> expected = {{0, KeyStackVersionUnknown},
                                                                {1, KeyStackV1},
                                                                {2, KeyStackV1},
                                                                {3, KeyStackV1},
                                                                {4, KeyStackV2},
                                                                {5, KeyStackV2},
                                                                {6, KeyStackV2},
                                                                {7, KeyStackV3},
                                                                {10, KeyStackV3},
                                                                {11, KeyStackV3}};
    for (const auto& [format, keyStack] : expected)
        EXPECT_EQ(MakeKeyStackVersion(format), keyStack) << format;
    try
    {
        MakeKeyStackVersion(12);
        FAIL();
    }
    catch (const VolmarkVersionException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "Unable to construct keystack from volmark version");
        EXPECT_EQ(GetExceptionWrapper(e).GetArguments(), (std::vector<std::string>{"12", "11"}));
    }
}

TEST(VolmarkVersionTest, Validity)
{
    for (VolmarkVersion v : {0, 2, 5, 12})
        EXPECT_FALSE(IsVolmarkVersionValid(v)) << v;
    for (VolmarkVersion v : {3, 4, 6, 7, 8, 9, 10, 11})
        EXPECT_TRUE(IsVolmarkVersionValid(v)) << v;
}

TEST(VolmarkVersionTest, ParseRefusesWhatDoesNotFit)
{
    EXPECT_EQ(ParseVolmarkVersion("10"), 10);
    EXPECT_EQ(ParseVolmarkVersion("+7"), 7);
    // "-65526" would wrap round to 10 if negated modulo 2^16; a format number is never negative.
    for (const std::string bad : {"5", "12", "2", "", "10a", "70000", "-65526", "-10", "+", " 10", "0x0A"})
        EXPECT_EQ(ThrownMessage([&] { ParseVolmarkVersion(bad); }), "Invalid version: " + bad) << bad;
}

TEST(VolmarkVersionTest, SettingIsReadWithoutValidityCheck)
{
    EXPECT_EQ(GetVolmarkVersion({}), VolmarkVersionCurrent);
    EXPECT_EQ(GetVolmarkVersion({{"volmarkVersion", "5"}}), 5);
    EXPECT_EQ(GetVolmarkVersion({{"other", "abc"}}), 10);
    EXPECT_EQ(ThrownMessage(
                  [] {
                      GetVolmarkVersion({{"volmarkVersion", "abc"}});
                  }),
              "Invalid argument \"volmarkVersion\"!");
    EXPECT_THROW(GetVolmarkVersion({{"volmarkVersion", "-1"}}), InvalidArgumentException);
}

TEST(DaemonContextTest, OnlyKeyStack3)
{
    DaemonContext& context = Singleton<DaemonContext>::Instance();
    EXPECT_EQ(context.GetKeyStackVersion(), KeyStackV3);
    EXPECT_NO_THROW(context.SetKeyStackVersion(KeyStackV3));
    try
    {
        context.SetKeyStackVersion(KeyStackV2);
        FAIL();
    }
    catch (const KeyStackVersionException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e),
                     "Incompatible keystack version. Only KeyStackV3 is supported in VelorNativeSDK.");
    }
    EXPECT_EQ(context.GetKeyStackVersion(), KeyStackV3);
    EXPECT_STREQ(KeyStackVersionException().what(), "Incompatible keystack version");
}

TEST(ExecutableVersionTest, SemVerAndCurrent)
{
    using SemVer = ExecutableVersion::SemVer;
    EXPECT_EQ(SemVer(3, 7, 1).SemanticCompare(SemVer(3, 7, 9)), 0);
    EXPECT_EQ(SemVer(3, 8, 0).SemanticCompare(SemVer(3, 7, 9)), 1);
    EXPECT_EQ(SemVer(2, 9, 9).SemanticCompare(SemVer(3, 0, 0)), 2);
    EXPECT_TRUE(SemVer(3, 7, 9) > SemVer(3, 7, 8));
    EXPECT_TRUE(SemVer(3, 7, 8) >= SemVer(3, 7, 8));
    EXPECT_FALSE(SemVer(3, 6, 9) > SemVer(3, 7, 0));
    EXPECT_EQ(to_string(SemVer(3, 7, 8432)), "3.7.8432");
    EXPECT_EQ(SemVer::ZERO, SemVer());

    EXPECT_EQ(ExecutableVersion::current.GetSemVer(), SemVer(3, 7, 8432));
    EXPECT_EQ(ExecutableVersion::current.GetVersionText(), "3.7, Build 8432");
    EXPECT_EQ(ExecutableVersion::current.GetProductName(), "Nimbrel");
    EXPECT_EQ(ExecutableVersion::current.GetProductFullName(), "Nimbrel");
    EXPECT_FALSE(ExecutableVersion::current.IsTestBuild());
    EXPECT_TRUE(ExecutableVersion(SemVer(1, 0, 65000), "", "", "", "").IsTestBuild());
    EXPECT_TRUE(ExecutableVersion(SemVer(1, 0, 65535), "", "", "", "").IsTestBuild());
}

TEST(ExecutableVersionTest, FromTuples)
{
    const Tuple semVer = Tuple::Make(uint64_t(0x103), uint8_t(7), uint64_t(0x100000000ull + 8432));
    EXPECT_EQ(ExecutableVersionUtils::Deserialize(semVer), ExecutableVersion::SemVer(3, 7, 8432));
    EXPECT_THROW(ExecutableVersionUtils::Deserialize(Tuple::Make(3u, 7u)), std::out_of_range);

    const Tuple info = Tuple::Make(semVer, uint32_t(0x10003));
    EXPECT_EQ(VersionInfo::Deserialize(info), VersionInfo(KeyStackV3, ExecutableVersion::SemVer(3, 7, 8432)));
    EXPECT_EQ(VersionInfo(), VersionInfo(KeyStackVersionUnknown, ExecutableVersion::SemVer::ZERO));
}

TEST(VolmarkNameTest, BaseAndDomain)
{
    EXPECT_EQ(ExtractBaseFsName("alpha.beta.gamma"), "alpha.beta");
    EXPECT_EQ(ExtractDomainName("alpha.beta.gamma"), "gamma");
    EXPECT_EQ(ExtractBaseFsName("alpha"), "alpha");
    EXPECT_EQ(ExtractDomainName("alpha"), "alpha");
}
