// A child process changes a volmark through the file system facade over the real file system actor (V11,
// the metadata store on LMDB, the file store double with one file per node) round after round, each round
// ending in a FlushAll it reports, and is killed with SIGKILL at a random moment. Reopened, the volmark
// holds every change of every round whose FlushAll had returned; the round after it may be there in part.
//
// Round r: directory "r<r>" with a file "data" (bytes and an extended attribute of the round) and an empty
// file "tmp"; then the previous round's "data" is renamed "kept" and its "tmp" deleted.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "Common/Buffers/MutableBuffer.h"
#include "FileSystemClient/FacadeStack.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TestSeed.h"
#include "TestSupport/ThrownMessage.h"

namespace
{
using namespace ClientTest;

std::string Bytes(int round)
{
    std::string bytes(1000 + (round * 7919) % 20000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char('a' + (i + round) % 26);
    return bytes;
}

std::string Dir(int round)
{
    return "r" + std::to_string(round);
}

void Round(FileSystemAspects& fs, int round)
{
    const std::string dir = Dir(round);
    fs.CreateDir(dir);
    const std::string bytes = Bytes(round);
    const FileHandle data = fs.Create(dir + "/data", {});
    // Two writes, the second one past a gap that the first one fills.
    const size_t half = bytes.size() / 2;
    fs.Write(FileContext(data), MemRange(bytes.data() + half, bytes.size() - half), half);
    fs.Write(FileContext(data), MemRange(bytes.data(), half), 0);
    fs.Close(data);
    SetAttrParams attribute;
    attribute.name = "user.round";
    const std::string value = std::to_string(round);
    fs.SetAttribute(dir + "/data", attribute, MemRange(value.data(), value.size()));
    fs.Close(fs.Create(dir + "/tmp", {}));
    if (round > 0)
    {
        fs.Move(Dir(round - 1) + "/data", Dir(round - 1) + "/kept", false);
        fs.Delete(Dir(round - 1) + "/tmp");
    }
    fs.FlushAll();
}

VELOR_TEST_CHILD(FacadeCrashWriter)
{
    FacadeStack f(StackOptions{.version = VolmarkV11, .dir = boost::filesystem::path(std::getenv("VELOR_FACADE_DIR"))});
    for (int round = 0;; ++round)
    {
        Round(*f.facade, round);
        ReportToParent(std::to_string(round));
    }
}

std::string Content(FileSystemAspects& fs, const std::string& p)
{
    const FileHandle handle = fs.Open(p, DesiredAccess::READ, {}, false);
    MutableBuffer buffer(64 * 1024);
    buffer.Resize(fs.Read(FileContext(handle), &buffer, 0));
    fs.Close(handle);
    return std::string(buffer.Data(), buffer.Size());
}

std::string Attribute(FileSystemAspects& fs, const std::string& p)
{
    GetAttrParams params;
    params.name = "user.round";
    MutableBuffer value;
    return fs.GetAttribute(p, params, &value).found ? std::string(value.Data(), value.Size()) : "<none>";
}
} // namespace

TEST(FacadeCrashTest, EveryRoundFlushedBeforeTheKillIsThereAfterTheReopen)
{
    const uint64_t seed = TestSeed();
    SCOPED_TRACE("VELOR_SEED=" + std::to_string(seed));
    std::mt19937 random{static_cast<std::mt19937::result_type>(seed)};
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        TempDir dir("facade-crash");
        int last = -1;
        {
            ChildProcess child("FacadeCrashWriter", {"VELOR_FACADE_DIR=" + dir.Path().string()});
            const int killAfter = std::uniform_int_distribution<int>(0, 12)(random);
            while (last < killAfter)
            {
                const auto line = child.ReadReport(std::chrono::seconds(120));
                ASSERT_TRUE(line) << "the writer ended or stalled after round " << last;
                last = std::stoi(*line);
            }
            Spin(static_cast<unsigned>(std::uniform_int_distribution<int>(0, 1'000'000)(random)));
            child.Kill();
            for (const std::string& line : child.Drain(std::chrono::seconds(120)))
                last = std::stoi(line);
        }
        SCOPED_TRACE("killed after round " + std::to_string(last));

        FacadeStack f(StackOptions{.version = VolmarkV11, .dir = dir.Path()});
        FileSystemAspects& fs = *f.facade;
        for (int round = 0; round <= last; ++round)
        {
            const std::string d = Dir(round);
            // The last reported round's file may have been renamed by the round that was cut short.
            const bool renamed = round < last || fs.FileExists(d + "/kept");
            const std::string file = d + (renamed ? "/kept" : "/data");
            EXPECT_EQ(fs.FileExists(d + "/data"), !renamed) << d;
            if (round < last)
            {
                EXPECT_FALSE(fs.FileExists(d + "/tmp")) << d;
            }
            ASSERT_TRUE(fs.FileExists(file)) << file;
            EXPECT_EQ(Content(fs, file), Bytes(round)) << file;
            EXPECT_EQ(Attribute(fs, file), std::to_string(round)) << file;
        }
        // The volmark goes on: one more round over what was left.
        const std::string next = Dir(last + 1);
        if (fs.DirExists(next))
            f.facade->FlushAll();
        else
        {
            // A name the kill left without its node is no directory, but it holds the name: it goes first.
            if (ThrownMessage([&] { f.stack.Call(&FileSystemInternal::GetEntryId, FileSystem::path(next), false); }) ==
                NOTHING_THROWN)
                fs.DeleteDir(next);
            Round(fs, last + 1);
        }
    }
}
