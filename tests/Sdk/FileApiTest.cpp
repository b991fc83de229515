#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <pthread.h>

#include "EngineDouble.h"
#include "Sdk/Api/Handles.h"
#include "Sdk/FileSystem.h"
#include "velor.h"

namespace
{
class FileApiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetScript();
        link = MakeLinkedContext();
        volmark = new velor_volmark{{}, link, link->GetFileSystem()->GetId(), link->GetFileSystem()->GetName()};
        velor_clear_error();
    }
    void TearDown() override
    {
        if (link)
            link->TearDown();
        velor_volmark_destroy(volmark);
    }

    std::string Error() const { return velor_last_error(); }
    FakeEngine& Engine() { return CurrentFileSystem(); }

    std::shared_ptr<VelorNativeSdk::LinkContext> link;
    velor_volmark* volmark = nullptr;
};
} // namespace

TEST_F(FileApiTest, HandleIdsCountFromOneAndAreNeverReused)
{
    Engine().files["/a"] = "x";
    EXPECT_EQ(velor_open(volmark, "/a", "r", nullptr), 1u);
    EXPECT_EQ(velor_open(volmark, "/a", "rb+", ""), 2u);
    EXPECT_EQ(velor_close(volmark, 1), 0);
    EXPECT_EQ(velor_open(volmark, "/a", "r", ""), 3u);
    EXPECT_EQ(velor_close(volmark, 1), -1);
    EXPECT_EQ(Error(), "Invalid file handle ID: 1");
}

TEST_F(FileApiTest, ModesAndLockTypesAtOpen)
{
    Engine().files["/a"] = "0123456789";
    EXPECT_EQ(velor_open(volmark, "/a", "R", ""), 0u);
    EXPECT_EQ(Error(), "Unsupported file mode: R. Use 'r', 'rb', 'r+', 'r+b', 'w', 'wb', 'a', or 'ab'.");
    EXPECT_EQ(velor_open(volmark, "/a", nullptr, ""), 0u);
    EXPECT_EQ(velor_open(volmark, "/a", "r", "bogus"), 0u);
    EXPECT_EQ(Error(), "Invalid lock type: bogus. Use 'shared', 'exclusive', or none.");
    EXPECT_EQ(velor_open(volmark, "/missing", "r", ""), 0u);
    EXPECT_EQ(Error(), "\x01InvalidPathException\x02The path is invalid.: /missing");

    Engine().calls.clear();
    for (const char* lock : {"shared", "exclusive", "read", ""})
        EXPECT_NE(velor_open(volmark, "/a", "r", lock), 0u) << lock;
    EXPECT_EQ(Engine().calls,
              (std::vector<std::string>{"open /a lock=1", "open /a lock=5", "open /a lock=0", "open /a lock=0"}));
}

TEST_F(FileApiTest, WriteModeTruncatesAndAppendModeAppends)
{
    Engine().files["/a"] = "0123456789";
    uint64_t id = velor_open(volmark, "/a", "w", "");
    ASSERT_NE(id, 0u) << Error();
    EXPECT_EQ(velor_write(volmark, id, "abc", 3, 0), 3);
    EXPECT_EQ(velor_close(volmark, id), 0);
    EXPECT_EQ(Engine().files["/a"], "abc");

    id = velor_open(volmark, "/a", "a", "");
    EXPECT_EQ(velor_write(volmark, id, "de", 2, 0), 2);
    EXPECT_EQ(velor_close(volmark, id), 0);
    EXPECT_EQ(Engine().files["/a"], "abcde");

    Engine().files["/b"] = "0123456789";
    EXPECT_EQ(velor_write_file(volmark, "/b", "xyz", 3), 0);
    EXPECT_EQ(Engine().files["/b"], "xyz");
    EXPECT_EQ(velor_write_file(volmark, "/new", nullptr, 0), 0);
    EXPECT_EQ(Engine().files.count("/new"), 1u);
}

TEST_F(FileApiTest, ReadAndWriteArguments)
{
    Engine().files["/a"] = "hello";
    const uint64_t id = velor_open(volmark, "/a", "r+", "");
    char buffer[16];
    EXPECT_EQ(velor_read(volmark, 999, buffer, 0, 0), 0); // size 0 never looks the id up
    EXPECT_EQ(velor_read(volmark, id, buffer, -1, 0), -1);
    EXPECT_EQ(Error(), "Invalid arguments");
    EXPECT_EQ(velor_read(volmark, id, nullptr, 4, 0), -1);
    EXPECT_EQ(velor_read(volmark, id, buffer, sizeof buffer, 1), 4);
    EXPECT_EQ(std::string(buffer, 4), "ello");
    EXPECT_EQ(velor_write(volmark, id, nullptr, 0, 0), 0);
    EXPECT_EQ(velor_write(volmark, id, nullptr, 5, 0), -1);
    EXPECT_EQ(velor_write(volmark, id, "x", -3, 0), 0);
}

TEST_F(FileApiTest, ReadFileHandsOutOnlyOnSuccess)
{
    Engine().files["/a"] = "content";
    Engine().files["/empty"] = "";
    void* data = reinterpret_cast<void*>(0x1);
    uint64_t size = 77;
    EXPECT_EQ(velor_read_file(volmark, "/missing", &data, &size), -1);
    EXPECT_EQ(data, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(velor_read_file(volmark, "/empty", &data, &size), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(velor_read_file(volmark, "/a", &data, &size), 0);
    EXPECT_EQ(std::string(static_cast<char*>(data), size), "content");
    velor_free(data);

    // A close that fails after the read: nothing is handed out, and the error stays visible.
    Engine().failClose = true;
    data = nullptr;
    EXPECT_EQ(velor_read_file(volmark, "/a", &data, &size), -1);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(Error(), "\x01IoException\x02"
                       "close failed");
    Engine().failClose = false;
    EXPECT_EQ(velor_read_file(volmark, nullptr, &data, &size), -1);
    EXPECT_EQ(Error(), "Invalid arguments");
}

TEST_F(FileApiTest, CloseFlushesThenClosesEvenWhenTheFlushFails)
{
    Engine().files["/a"] = "";
    const uint64_t id = velor_open(volmark, "/a", "r+", "");
    Engine().failFlush = true;
    Engine().calls.clear();
    EXPECT_EQ(velor_close(volmark, id), -1);
    EXPECT_EQ(Engine().calls, (std::vector<std::string>{"flush 100", "close 100"}));
    EXPECT_EQ(velor_close(volmark, id), -1);
    EXPECT_EQ(Error(), "Invalid file handle ID: 1");
}

TEST_F(FileApiTest, OnlyFilesOpenedForWritingAreFlushedAtTheirClose)
{
    // As on a read-only volmark, every flush is refused: reading a file must still succeed.
    Engine().files["/a"] = "content";
    Engine().failFlush = true;
    void* data = nullptr;
    uint64_t size = 0;
    ASSERT_EQ(velor_read_file(volmark, "/a", &data, &size), 0) << Error();
    EXPECT_EQ(std::string(static_cast<char*>(data), size), "content");
    velor_free(data);
    struct Case
    {
        const char* mode;
        bool flushed;
    } const cases[] = {{"r", false}, {"rb", false}, {"r+", true}, {"w", true}, {"a", true}};
    for (const Case& c : cases)
    {
        const uint64_t id = velor_open(volmark, "/a", c.mode, "");
        ASSERT_NE(id, 0u) << Error();
        Engine().calls.clear();
        EXPECT_EQ(velor_close(volmark, id), c.flushed ? -1 : 0) << c.mode;
        const std::string closed = "close " + std::to_string(Engine().nextHandle - 1);
        const std::string flushed = "flush " + std::to_string(Engine().nextHandle - 1);
        const std::vector<std::string> expected =
            c.flushed ? std::vector<std::string>{flushed, closed} : std::vector<std::string>{closed};
        EXPECT_EQ(Engine().calls, expected) << c.mode;
    }
}

TEST_F(FileApiTest, ClosesAuditWhatWasReadAndWrittenThroughTheFile)
{
    Engine().files["/a"] = "content";
    char buffer[4];
    const auto closeAfter = [&](const char* mode, bool read, bool write)
    {
        const uint64_t id = velor_open(volmark, "/a", mode, "");
        if (read)
            EXPECT_EQ(velor_read(volmark, id, buffer, sizeof buffer, 0), 4);
        if (write)
            EXPECT_EQ(velor_write(volmark, id, "x", 1, 0), 1);
        TakeAuditEvents();
        EXPECT_EQ(velor_close(volmark, id), 0) << Error();
        return TakeAuditEvents();
    };
    EXPECT_EQ(closeAfter("r", false, false), (std::vector<std::string>{}));
    EXPECT_EQ(closeAfter("r", true, false), (std::vector<std::string>{"FileRead /a"}));
    EXPECT_EQ(closeAfter("r+", false, true), (std::vector<std::string>{"FileWritten /a"}));
    EXPECT_EQ(closeAfter("r+", true, true), (std::vector<std::string>{"FileRead /a", "FileWritten /a"}));
    // "w" truncates through the file: a change of its contents.
    EXPECT_EQ(closeAfter("w", false, false), (std::vector<std::string>{"FileWritten /a"}));
    // A failed read marks nothing.
    const uint64_t id = velor_open(volmark, "/a", "r", "");
    EXPECT_EQ(velor_read(volmark, id + 1, buffer, sizeof buffer, 0), -1);
    TakeAuditEvents();
    EXPECT_EQ(velor_close(volmark, id), 0);
    EXPECT_EQ(TakeAuditEvents(), (std::vector<std::string>{}));
}

TEST_F(FileApiTest, ByteRangeLocks)
{
    Engine().files["/a"] = "";
    const uint64_t id = velor_open(volmark, "/a", "r+", "");
    EXPECT_EQ(velor_lock_byte_range(volmark, 42, 0, 1, "Read", 0), -1);
    EXPECT_EQ(Error(), "Invalid file handle ID: 42");
    EXPECT_EQ(velor_lock_byte_range(volmark, id, 0, 1, "Read", 0), -1);
    EXPECT_EQ(Error(), "Invalid lock type: Read. Use 'exclusive', 'shared', 'read', or 'write'.");
    EXPECT_EQ(velor_lock_byte_range(volmark, id, 10, 5, "read", 0), 1);
    EXPECT_EQ(velor_lock_byte_range(volmark, id, 10, 5, "exclusive", 1), 1);
    ASSERT_EQ(Engine().locks.size(), 2u);
    EXPECT_EQ(Engine().locks[0].lockType, KeyRangeLocking::LockType::ProtectedRead);
    EXPECT_TRUE(Engine().locks[0].nonBlocking);
    EXPECT_EQ(Engine().locks[1].lockType, KeyRangeLocking::LockType::ProtectedWrite);
    EXPECT_FALSE(Engine().locks[1].nonBlocking);
    EXPECT_EQ(velor_unlock_all_byte_ranges(volmark, id), 0);
    EXPECT_FALSE(Engine().unlocks.back().range.has_value());
    EXPECT_EQ(velor_unlock_byte_range(volmark, id, 10, 5), 0);
    EXPECT_EQ(Engine().unlocks.back().range->length, 5u);
}

TEST_F(FileApiTest, DirectoriesEntriesAndSizes)
{
    ASSERT_EQ(velor_mkdir(volmark, "/d"), 0);
    ASSERT_EQ(velor_mkdir(volmark, "/d/e"), 0);
    Engine().files["/d/f"] = "12";
    Engine().files["/d/e/g"] = "3";
    EXPECT_EQ(velor_dir_exists(volmark, "/d"), 1);
    EXPECT_EQ(velor_file_exists(volmark, "/d"), 0);

    velor_dir_iter* it = velor_readdir(volmark, "/d");
    ASSERT_NE(it, nullptr);
    EXPECT_STREQ(velor_dir_entry_name(it), "e"); // before the first next(): the first entry
    std::vector<std::string> names;
    while (velor_dir_next(it) == 1)
        names.push_back(velor_dir_entry_name(it));
    EXPECT_EQ(names, (std::vector<std::string>{"e", "f"}));
    EXPECT_STREQ(velor_dir_entry_name(it), "");
    velor_dir_iter_destroy(it);

    EXPECT_EQ(velor_rmdir(volmark, "/d", 0), -1);
    EXPECT_EQ(Error(), "\x01"
                       "DirNotEmptyException\x02The directory is not empty.: /d");
    Engine().calls.clear();
    EXPECT_EQ(velor_rmdir(volmark, "/d", 1), 0);
    EXPECT_EQ(Engine().calls, (std::vector<std::string>{"delete /d/e/g", "rmdir /d/e", "delete /d/f", "rmdir /d"}));

    Engine().files["/x"] = "abcd";
    velor_entry* entry = velor_get_entry(volmark, "/x");
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(velor_entry_name(entry), "x");
    EXPECT_EQ(velor_entry_size(entry), 4);
    EXPECT_EQ(velor_entry_is_file(entry), 1);
    EXPECT_STREQ(velor_entry_file_id(entry), "<nil>");
    velor_entry_destroy(entry);
    EXPECT_STREQ(velor_entry_name(nullptr), "");

    EXPECT_EQ(velor_create_symlink(volmark, "/x", "/l"), 0);
    char* target = velor_read_symlink(volmark, "/l");
    ASSERT_NE(target, nullptr);
    EXPECT_STREQ(target, "/x");
    velor_free(target);

    velor_volmark_statistics stats{};
    EXPECT_EQ(velor_get_statistics(volmark, nullptr), -1);
    EXPECT_EQ(Error(), "Invalid arguments");
    EXPECT_EQ(velor_get_statistics(volmark, &stats), 0);
    EXPECT_EQ(stats.total_file_count, 0);
    EXPECT_EQ(stats.data_size, 30);
    velor_volmark_size size{};
    EXPECT_EQ(velor_get_size(volmark, &size), 0);
    EXPECT_EQ(size.used_storage, 40);
}

TEST_F(FileApiTest, UnlinkFlushesOpenFilesAndLaterCallsFail)
{
    Engine().files["/a"] = "";
    const uint64_t id = velor_open(volmark, "/a", "r+", "");
    Engine().calls.clear();
    link->TearDown();
    // Flushed and closed before the engine stopped.
    EXPECT_EQ(Script().fileCallsAtStop, (std::vector<std::string>{"flush 100", "close 100"}));
    EXPECT_EQ(Script().enginesAlive, 0);
    EXPECT_EQ(velor_close(volmark, id), -1);
    EXPECT_EQ(Error(), "Not linked to volmark");
    link.reset();
    EXPECT_EQ(velor_file_exists(volmark, "/a"), -1);
    EXPECT_EQ(Error(), "Not linked to volmark");
    EXPECT_STREQ(velor_volmark_id(volmark), "5d1c2b3a-4f5e-4d6c-8b7a-9e8f7a6b5c4d");
    EXPECT_EQ(velor_open(nullptr, "/a", "r", ""), 0u);
    EXPECT_EQ(Error(), "Invalid volmark handle");
}

TEST_F(FileApiTest, RecursiveDeleteRefusesListedNamesOutsideTheDirectory)
{
    // Each name, joined to the directory's path, would name the directory itself, its parent or a path
    // below another directory; the walk refuses the listing before it deletes anything in it.
    const char* names[] = {"", ".", "..", "a/b", "../d2", "/"};
    for (const char* name : names)
        for (const auto type : {FsEntry::Dir, FsEntry::File})
        {
            Engine().dirs = {"", "/d", "/d/e", "/d2"};
            Engine().files = {{"/d/e/g", "1"}, {"/d/f", "2"}};
            FsEntry bad;
            bad.name = name;
            bad.type = type;
            Engine().extraEntries = {{"/d/e", {bad}}};
            Engine().calls.clear();
            EXPECT_EQ(velor_rmdir(volmark, "/d", 1), -1) << name;
            EXPECT_EQ(Error(), std::string("\x01InvalidPathException\x02"
                                           "The directory lists an entry with an invalid name.: /d/e"))
                << name;
            EXPECT_EQ(Engine().calls, std::vector<std::string>{}) << name;
            EXPECT_EQ(Engine().dirs.size(), 4u) << name;
            EXPECT_EQ(Engine().files.size(), 2u) << name;
        }
    Engine().extraEntries.clear();
    EXPECT_EQ(velor_rmdir(volmark, "/d", 1), 0) << Error();
    EXPECT_EQ(Engine().dirs, (std::set<std::string>{"", "/d2"}));
}

namespace
{
// A chain of directories "/r/d/d/..." `depth` levels below "/r", each holding one file "f" and the next
// directory; records how many directories were removed and checks that each was empty by then.
class DeepTree : public FakeEngine
{
public:
    explicit DeepTree(size_t depth) : m_depth(depth) {}

    std::vector<FsEntry> ReadDir(const path& path) override
    {
        std::vector<FsEntry> entries(1);
        entries[0].name = "f";
        entries[0].type = FsEntry::File;
        if (Level(path) < m_depth)
        {
            entries.emplace_back();
            entries[1].name = "d";
            entries[1].type = FsEntry::Dir;
        }
        return entries;
    }
    DeleteOutcome Delete(const path& path) override
    {
        // Each directory's file goes when the walk enters it, before anything below it.
        EXPECT_EQ(Level(path), deletedFiles + 1);
        EXPECT_EQ(removedDirs, 0u);
        ++deletedFiles;
        return {};
    }
    DeleteOutcome DeleteDir(const path& path) override
    {
        EXPECT_EQ(Level(path), m_depth - removedDirs) << "directories are removed deepest first";
        ++removedDirs;
        return {};
    }

    size_t removedDirs = 0;
    size_t deletedFiles = 0;

private:
    static size_t Level(const boost::filesystem::path& p) { return (p.string().size() - 2) / 2; }
    size_t m_depth;
};

struct DeleteRun
{
    VelorNativeSdk::FileSystem* fileSystem;
    std::string error;
};
} // namespace

TEST(SdkFileSystemTest, RecursiveDeleteOfADeepTreeRunsInASmallStack)
{
    // 20000 levels in a 256 KiB thread stack: a walk that recursed per level would overflow it.
    constexpr size_t DEPTH = 20000;
    DeepTree engine(DEPTH);
    VelorNativeSdk::FileSystem fileSystem(&engine);
    DeleteRun run{&fileSystem, {}};
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* argument) -> void*
                  {
                      auto* r = static_cast<DeleteRun*>(argument);
                      try
                      {
                          r->fileSystem->DeleteDir("/r", true);
                      }
                      catch (const std::exception& e)
                      {
                          r->error = e.what();
                      }
                      return nullptr;
                  },
                  &run),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(engine.removedDirs, DEPTH + 1);
    EXPECT_EQ(engine.deletedFiles, DEPTH + 1);
}
