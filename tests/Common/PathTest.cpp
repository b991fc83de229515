#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Path/FsConstants.h"
#include "Common/Path/FsUtils.h"
#include "Common/Path/PathUtils.h"
#include "Common/Path/VelorRootPath.h"

namespace
{

using boost::filesystem::path;

TEST(FsConstantsTest, ReservedIds)
{
    EXPECT_EQ(FsConstants::GetRootId(), FileId(Version(NodeId(0xFFFFFFFE), 0)));
    EXPECT_EQ(FsConstants::GetSnapshotRootId(), FileId(Version(NodeId(0xFFFFFFFB), 0)));
    EXPECT_EQ(FsConstants::GetAuditDirId(), FileId(Version(NodeId(0xFFFFFFF9), 0)));
    EXPECT_EQ(FsConstants::GetRootId(KeyStackV2), FileId(Version(NodeId(0xFFFF), 0)));
    EXPECT_EQ(FsConstants::GetSnapshotRootId(KeyStackV1), FileId(Version(NodeId(0xFFFC), 0)));
    EXPECT_EQ(FsConstants::GetAuditDirId(KeyStackV2), FileId(Version(NodeId(0xFFFA), 0)));

    EXPECT_TRUE(FsUtils::IsRootId(FsConstants::GetRootId()));
    EXPECT_FALSE(FsUtils::IsRootId(FsConstants::GetAuditDirId()));
    EXPECT_TRUE(FsUtils::IsSnapshotRootId(FsConstants::GetSnapshotRootId()));
    EXPECT_TRUE(FsUtils::IsAuditRootId(FsConstants::GetAuditDirId()));
    EXPECT_FALSE(FsUtils::IsAuditRootId(FileId()));
    EXPECT_TRUE(FsConstants::ROOT_PATH.empty());
}

TEST(FsUtilsTest, NormalizePath)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},         {"/", ""},        {"/.", ""},          {".", ""},        {"./", ""},      {"a/..", ""},
        {"/a/b/", "a/b"}, {"a/./b", "a/b"}, {"a/b/c/..", "a/b"}, {"a//b/", "a/b"}, {"/A/b", "A/b"}, {"//a//b", "a/b"},
        {"a/b/../", "a"}, {"x/../y", "y"},  {"a/b/.", "a/b"},    {"///", ""},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(FsUtils::NormalizePath(input).string(), expected) << input;
}

TEST(FsUtilsTest, NormalizePathRefusesClimbingAboveRoot)
{
    for (const char* input : {"..", "/..", "../a", "/../a", "a/../..", "/a/../../b", "../"})
    {
        try
        {
            FsUtils::NormalizePath(input);
            ADD_FAILURE() << input;
        }
        catch (const InvalidArgumentException& e)
        {
            EXPECT_STREQ(GetExceptionInnerWhat(e), "Path leaves its root: ");
            EXPECT_EQ(GetExceptionWrapper(e).GetArguments().at(0), "\"" + std::string(input) + "\"");
        }
    }
    // A name that merely starts with dots is an ordinary name.
    EXPECT_EQ(FsUtils::NormalizePath("/..hidden/x").string(), "..hidden/x");
}

TEST(FsUtilsTest, RootAndSamePath)
{
    EXPECT_TRUE(FsUtils::IsRootPath(""));
    EXPECT_TRUE(FsUtils::IsRootPath("/"));
    EXPECT_FALSE(FsUtils::IsRootPath("//"));
    EXPECT_FALSE(FsUtils::IsRootPath("/a"));
    EXPECT_TRUE(FsUtils::IsSamePath("/Docs/A.txt", "/docs/a.TXT"));
    EXPECT_FALSE(FsUtils::IsSamePath("/docs/a", "/docs/a/"));
}

TEST(FsUtilsTest, PathStartsWithIgnoresCase)
{
    path rest = "untouched";
    EXPECT_TRUE(FsUtils::PathStartsWith("/Docs/", "/docs/Reports/x.txt", &rest));
    EXPECT_EQ(rest.string(), "Reports/x.txt");

    rest = "untouched";
    EXPECT_FALSE(FsUtils::PathStartsWith("/docs/reports", "/docs", &rest));
    EXPECT_EQ(rest.string(), "untouched");
    EXPECT_FALSE(FsUtils::PathStartsWith("/docs/rep", "/docs/reports", &rest));
    EXPECT_EQ(rest.string(), "untouched");

    EXPECT_TRUE(FsUtils::PathStartsWith("/docs/a", "/DOCS/A", &rest));
    EXPECT_TRUE(rest.empty());
    EXPECT_TRUE(FsUtils::PathStartsWith("", "a/b", &rest));
    EXPECT_EQ(rest.string(), "a/b");
    EXPECT_FALSE(FsUtils::PathStartsWith("/a", "a"));
}

TEST(FsUtilsTest, RootPoints)
{
    EXPECT_EQ(FsUtils::PrependRootPoint("", "/a/b").string(), "/a/b");
    EXPECT_EQ(FsUtils::PrependRootPoint("/mnt/v", "a/b").string(), "/mnt/v/a/b");
    EXPECT_EQ(FsUtils::StripRootPoint("", "/a/b").string(), "/a/b");
    EXPECT_EQ(FsUtils::StripRootPoint("/Mnt/V", "/mnt/v/a/b").string(), "a/b");
    EXPECT_EQ(FsUtils::StripRootPoint("/mnt/v/", "/mnt/v").string(), "");
    try
    {
        FsUtils::StripRootPoint("/mnt/v", "/other/a");
        FAIL();
    }
    catch (const InvalidArgumentException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "Invalid argument");
    }
}

TEST(PathUtilsTest, GetAllFullPaths)
{
    auto texts = [](const path& p)
    {
        std::vector<std::string> out;
        for (const auto& part : PathUtils::GetAllFullPaths(p))
            out.push_back(part.string());
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(texts("a/b/c"), (V{"a", "a/b", "a/b/c"}));
    EXPECT_EQ(texts("/a/b"), (V{"/", "/a", "/a/b"}));
    EXPECT_EQ(texts(""), V{});
}

TEST(VelorRootPathTest, BaseAndProductParts)
{
    VelorRootPath root;
    root.SetBasePath("/var/lib/app");
    root.PushVelorDir("Velor");
    root.PushVelorDir("client");
    EXPECT_EQ(root.GetVelorPath().toString(), "Velor/client/");
    EXPECT_EQ(root.GetFullPath().toString(), "/var/lib/app/Velor/client/");
    EXPECT_FALSE(root.GetVelorPath().isAbsolute());

    VelorRootPath relative;
    relative.SetBasePath("state");
    EXPECT_TRUE(relative.GetFullPath().isAbsolute());
    EXPECT_EQ(relative.GetFullPath().toString(), Poco::Path::current() + "state/");
}

} // namespace
