#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <boost/filesystem.hpp>
#include <unistd.h>

#include "Common/FileSystem/FileSystemUtils.h"
#include "Common/FileSystem/FsEntryUtils.h"
#include "Common/Path/FsConstants.h"
#include "TestSupport/LogCapture.h"

namespace
{

namespace fs = boost::filesystem;

class FileSystemUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / fs::unique_path("velor-fsutils-%%%%%%%%");
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        boost::system::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

TEST_F(FileSystemUtilsTest, WritableDirectoryProbe)
{
    EXPECT_TRUE(IsWritableDirectory(dir));
    EXPECT_FALSE(fs::exists(dir / "___velor_writable_dir_test_"));

    fs::create_directory(dir / "___velor_writable_dir_test_"); // a leftover probe counts as created
    EXPECT_TRUE(IsWritableDirectory(dir));
    EXPECT_FALSE(fs::exists(dir / "___velor_writable_dir_test_"));

    std::ofstream(dir / "file") << "x";
    EXPECT_FALSE(IsWritableDirectory(dir / "file"));
    EXPECT_FALSE(IsWritableDirectory(dir / "missing"));
}

TEST_F(FileSystemUtilsTest, DeleteDirSafeRemovesTree)
{
    fs::create_directories(dir / "a" / "b");
    std::ofstream(dir / "a" / "b" / "f") << "x";
    EXPECT_TRUE(DeleteDirSafe(dir / "a", 0, 0));
    EXPECT_FALSE(fs::exists(dir / "a"));
}

TEST_F(FileSystemUtilsTest, DeleteDirSafeRetriesAndLogsEveryFailure)
{
    LogCapture root("", LogLevel::Warning);

    // A name longer than the platform allows cannot be removed.
    const fs::path bad = dir / std::string(300, 'n');
    EXPECT_FALSE(DeleteDirSafe(bad, 2, 1));
    EXPECT_FALSE(DeleteDirSafe(bad, 0, 1000000)); // one try and no sleep

    const auto texts = root.Texts();
    ASSERT_EQ(texts.size(), 4u);
    const std::string quoted = "\"" + bad.string() + "\"";
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        EXPECT_EQ(texts[attempt].rfind("Cannot delete path: " + quoted + ", reason: '", 0), 0u) << texts[attempt];
        EXPECT_NE(texts[attempt].find("'. Current attempt: " + std::to_string(attempt) +
                                      ", max attempts: 2, timeout between retries: 1ms."),
                  std::string::npos)
            << texts[attempt];
    }
}

TEST_F(FileSystemUtilsTest, ApplicationPathFollowsLinks)
{
    const fs::path self = GetApplicationResolvedPath();
    EXPECT_TRUE(self.is_absolute());
    EXPECT_TRUE(fs::is_regular_file(self));
    EXPECT_FALSE(fs::is_symlink(self));
    EXPECT_EQ(self, fs::canonical("/proc/self/exe"));
}

TEST(FsEntryUtilsTest, FilterOutEntriesKeepsOrder)
{
    std::vector<FsEntry> entries(4);
    const char* names[] = {"a", ".velor_audit", "b", "c"};
    for (int i = 0; i < 4; ++i)
    {
        entries[i].name = names[i];
        entries[i].id = FileId(Version(NodeId(1), i + 1));
    }
    entries[1].id = FsConstants::GetAuditDirId();
    entries[3].linkId = LinkId(FsConstants::GetAuditDirId()); // only the entry's own id counts
    FsEntryUtils::FilterOutEntries(entries, FsConstants::GetAuditDirId());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "a");
    EXPECT_EQ(entries[1].name, "b");
    EXPECT_EQ(entries[2].name, "c");
}

} // namespace
