#include <cstring>
#include <fstream>
#include <string>
#include <sys/mount.h>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "Common/Buffers/BasicMutableBuffer.h"
#include "Common/Exception/CommonExceptions.h"
#include "FileAccessor/FileAccessor.h"
#include "FileAccessor/Unix/IoErrors.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/ThrownMessage.h"

namespace
{

class UnixFileAccessorTest : public ::testing::Test
{
protected:
    void OpenNew(const std::string& path, IoFlushPolicy flush = IoFlushPolicy::Buffered,
                 IoDataPolicy data = IoDataPolicy::Cached)
    {
        accessor->Create(path);
        accessor->Open(path, FileAccessMode::ReadWrite, flush, data);
    }

    TempDir dir;
    std::unique_ptr<FileAccessor> accessor = MakeFileAccessor();
};

} // namespace

TEST(IoErrorsTest, MappingTable)
{
    struct Case
    {
        std::string message;
        int error;
        std::string kind;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"write failed", ENOSPC, "disk full", "write failed: " + std::string(std::strerror(ENOSPC)) + "."},
        {"open failed", ENOENT, "io", "open failed: " + std::string(std::strerror(ENOENT)) + "."},
        {"read failed", EIO, "io", "read failed: " + std::string(std::strerror(EIO)) + "."},
        {"Short read", 0, "io", "Short read"},
    };
    for (const auto& c : cases)
    {
        std::string kind = "nothing thrown";
        std::string text;
        const auto record = [&](const char* name, const std::exception& e)
        {
            kind = name;
            text = GetExceptionInnerWhat(e);
        };
        try
        {
            std::rethrow_exception(HandleIoError(c.message, c.error));
        }
        catch (const NotEnoughDiskSpaceException& e)
        {
            record("disk full", e);
        }
        catch (const IoException& e)
        {
            record("io", e);
        }
        catch (const std::exception& e)
        {
            record("other", e);
        }
        EXPECT_EQ(kind, c.kind) << c.message;
        EXPECT_EQ(text, c.text) << c.message;
        EXPECT_EQ(ThrownMessage([&] { RaiseIoError(c.message, c.error); }), c.text);
    }
}

TEST_F(UnixFileAccessorTest, OpenCreateAndClose)
{
    const std::string path = dir.File("f");
    try
    {
        accessor->Open(path, FileAccessMode::ReadWrite, IoFlushPolicy::Buffered, IoDataPolicy::Cached);
        FAIL();
    }
    catch (const IoException& e)
    {
        EXPECT_EQ(std::string(GetExceptionInnerWhat(e)), std::string("open failed: ") + std::strerror(ENOENT) + ".");
    }
    EXPECT_FALSE(boost::filesystem::exists(path));

    {
        std::ofstream(path) << "old content";
    }
    OpenNew(path); // Create empties an existing file
    EXPECT_EQ(accessor->GetSize(), 0u);
    accessor->Close();
    accessor->Close(); // second close does nothing

    try
    {
        accessor->Create(dir.File("missing/f"));
        FAIL();
    }
    catch (const IoException& e)
    {
        EXPECT_EQ(std::string(GetExceptionInnerWhat(e)).rfind("Could not create file: " + dir.File("missing/f"), 0),
                  0u);
    }
}

TEST_F(UnixFileAccessorTest, ReadsWritesAndEndOfFile)
{
    for (auto [flush, data] : {std::pair{IoFlushPolicy::Buffered, IoDataPolicy::Cached},
                               std::pair{IoFlushPolicy::WriteThrough, IoDataPolicy::NoCache}})
    {
        const std::string path = dir.File("rw");
        OpenNew(path, flush, data);
        std::string content(10000, '\0');
        for (size_t i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>(i * 7);
        EXPECT_EQ(accessor->Write(0, ToMemRange(content)), content.size());
        accessor->Flush();

        std::string back(4096, '\0');
        BasicMutableBuffer buffer(MemRange(back.data(), back.size()));
        EXPECT_EQ(accessor->Read(1000, &buffer), 4096u);
        EXPECT_EQ(back, content.substr(1000, 4096));

        EXPECT_EQ(accessor->Read(content.size(), &buffer), 0u);      // at the end
        EXPECT_EQ(accessor->Read(content.size() + 50, &buffer), 0u); // past the end
        try
        {
            accessor->Read(content.size() - 100, &buffer);
            FAIL();
        }
        catch (const IoException& e)
        {
            EXPECT_EQ(std::string(GetExceptionInnerWhat(e)), "Short read"); // no stale error number appended
        }
        accessor->Close();
    }
}

TEST_F(UnixFileAccessorTest, SetSizeGrowsShrinksAndKeeps)
{
    OpenNew(dir.File("size"));
    accessor->Write(0, ToMemRange("hello"));
    accessor->SetSize(1 << 20);
    EXPECT_EQ(accessor->GetSize(), 1u << 20);
    EXPECT_EQ(boost::filesystem::file_size(dir.File("size")), 1u << 20);
    accessor->SetSize(1 << 20);
    EXPECT_EQ(accessor->GetSize(), 1u << 20);
    accessor->SetSize(3);
    EXPECT_EQ(accessor->GetSize(), 3u);
    std::string back(3, '\0');
    BasicMutableBuffer buffer(MemRange(back.data(), back.size()));
    accessor->Read(0, &buffer);
    EXPECT_EQ(back, "hel");
}

TEST_F(UnixFileAccessorTest, FullDeviceGivesNotEnoughDiskSpace)
{
    if (!boost::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    accessor->Open("/dev/full", FileAccessMode::ReadWrite, IoFlushPolicy::Buffered, IoDataPolicy::Cached);
    try
    {
        accessor->Write(0, ToMemRange("data"));
        FAIL();
    }
    catch (const NotEnoughDiskSpaceException& e)
    {
        EXPECT_EQ(std::string(GetExceptionInnerWhat(e)), std::string("write failed: ") + std::strerror(ENOSPC) + ".");
    }
}

// A small tmpfs fills up: the failing write reports a full disk and what was written before stays.
TEST_F(UnixFileAccessorTest, FullFileSystemKeepsWhatWasWritten)
{
    const std::string mountPoint = dir.File("small");
    boost::filesystem::create_directories(mountPoint);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount
    {
        std::string path;
        ~Unmount() { ::umount(path.c_str()); }
    } unmount{mountPoint};

    const std::string path = mountPoint + "/data";
    {
        auto writer = MakeFileAccessor();
        writer->Create(path);
        writer->Open(path, FileAccessMode::ReadWrite, IoFlushPolicy::Buffered, IoDataPolicy::Cached);
        const std::string block(64 * 1024, 'b');
        uint64_t offset = 0;
        bool full = false;
        for (int i = 0; i < 64 && !full; ++i)
        {
            try
            {
                offset += writer->Write(offset, ToMemRange(block));
            }
            catch (const NotEnoughDiskSpaceException&)
            {
                full = true;
            }
        }
        EXPECT_TRUE(full);
        EXPECT_GT(offset, 0u);
        EXPECT_THROW(writer->SetSize(8u << 20), NotEnoughDiskSpaceException);
        writer->Close();

        auto reader = MakeFileAccessor();
        reader->Open(path, FileAccessMode::ReadOnly, IoFlushPolicy::Buffered, IoDataPolicy::Cached);
        std::string back(offset, '\0');
        BasicMutableBuffer buffer(MemRange(back.data(), back.size()));
        EXPECT_EQ(reader->Read(0, &buffer), offset);
        EXPECT_EQ(back, std::string(offset, 'b'));
    }
}
