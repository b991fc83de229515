#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "Common/Exception/CommonExceptions.h"
#include "FileSystem/Client/FileSystemExceptions.h"
#include "ObjectStore/ObjectStoreExceptions.h"
#include "Sdk/AlreadyLinkedError.h"
#include "Sdk/Api/Handles.h"
#include "Sdk/Api/LastError.h"
#include "Sdk/BlockingRemoveLock.h"
#include "Sdk/JsonNesting.h"
#include "TestSupport/TempDir.h"
#include "VelorTestPaths.h"
#include "velor.h"

using namespace VelorNativeSdk;

namespace
{
template <class E, class... A> std::string TextOf(const E& e, const A&... args)
{
    return Api::BuildErrorText(MakeExceptionWrapper(e, "f()", "x.cpp", 1, args...));
}

class PlainDerived : public InvalidStateException
{
public:
    PlainDerived() : InvalidStateException("derived") {}
};
class Unlisted : public std::runtime_error
{
public:
    Unlisted() : std::runtime_error("unlisted") {}
};
} // namespace

TEST(CApiErrorText, LayoutByKind)
{
    EXPECT_EQ(TextOf(FileExistsException("There is a file already present."), "/docs/a.txt", "second"),
              "\x01"
              "FileExistsException\x02There is a file already present.: /docs/a.txt");
    EXPECT_EQ(Api::BuildErrorText(HttpStoreClientException("Service unavailable", 503)),
              "\x01"
              "HttpStoreClientException\x02Service unavailable [HTTP 503]");
    EXPECT_EQ(Api::BuildErrorText(AlreadyLinkedError("abc")),
              "\x01"
              "AlreadyLinkedException\x02"
              "Already linked to volmark abc. Call UnlinkVolmark() first.\x1f"
              "abc");
    // A subclass without a row of its own takes its first listed base.
    EXPECT_EQ(TextOf(PlainDerived()), "\x01"
                                      "InvalidStateException\x02"
                                      "derived");
    // Plain standard exceptions carry no type frame.
    EXPECT_EQ(Api::BuildErrorText(std::runtime_error("Failed to link to volmark: x")), "Failed to link to volmark: x");
    // A wrapped class outside the table is named by its recorded run-time type.
    EXPECT_EQ(TextOf(Unlisted()), std::string("\x01") + typeid(Unlisted).name() + "\x02unlisted");
}

TEST(CApiErrorText, OutsideTextNeitherForgesFramesNorGrowsUnbounded)
{
    using Api::CUT_MARK;
    const std::string cut(CUT_MARK);
    const std::string frame = "\x01"
                              "InvalidArgumentException\x02";
    struct Case
    {
        std::string message;
        std::string detail;
        std::string text; // after the type frame
    };
    const std::string forged = "\x01"
                               "AlreadyLinkedException\x02x\x1f"
                               "5d1c2b3a";
    const std::string big(Api::MAX_ERROR_MESSAGE_BYTES + 1, 'm');
    const std::string bigDetail(10 * 1024 * 1024, 'd');
    // "é" is two bytes: a cut that falls inside it drops the whole character.
    const std::string accented = std::string(Api::MAX_ERROR_MESSAGE_BYTES - 1, 'a') + "\xc3\xa9";
    const Case cases[] = {
        {forged, "a", "?AlreadyLinkedException?x?5d1c2b3a: a"},
        // A message ends at its first NUL (what() is a C text); an argument keeps its whole length.
        {"m", std::string("nul\0after", 9), "m: nul?after"},
        {"line\r\n\tnext\x7f", "", "line   next?"},
        {"m", forged, "m: ?AlreadyLinkedException?x?5d1c2b3a"},
        {big, "", std::string(Api::MAX_ERROR_MESSAGE_BYTES, 'm') + cut},
        {std::string(Api::MAX_ERROR_MESSAGE_BYTES, 'm'), "", std::string(Api::MAX_ERROR_MESSAGE_BYTES, 'm')},
        {accented, "", std::string(Api::MAX_ERROR_MESSAGE_BYTES - 1, 'a') + cut},
        {"m", bigDetail, "m: " + std::string(Api::MAX_ERROR_DETAIL_BYTES, 'd') + cut},
        {"caf\xc3\xa9", "", "caf\xc3\xa9"},
    };
    for (const auto& c : cases)
    {
        const std::string text = c.detail.empty() ? TextOf(InvalidArgumentException(c.message))
                                                  : TextOf(InvalidArgumentException(c.message), c.detail);
        EXPECT_EQ(text, frame + c.text) << c.text.substr(0, 40);
        // Through the C interface the same text comes back whole.
        Api::SetErrorFromException(MakeExceptionWrapper(InvalidArgumentException(c.message), "f()", "x.cpp", 1));
        EXPECT_EQ(std::strlen(velor_last_error()), Api::GetLastError().size());
    }
    // A volmark id from outside cannot carry a second frame either, and is bounded.
    EXPECT_EQ(Api::BuildErrorText(AlreadyLinkedError("a\x1f" + std::string(1000, 'b'))),
              "\x01"
              "AlreadyLinkedException\x02"
              "Already linked to volmark a?" +
                  std::string(1000, 'b') + ". Call UnlinkVolmark() first.\x1f" + "a?" +
                  std::string(Api::MAX_ERROR_ID_BYTES - 2, 'b') + cut);
    // Plain texts set directly are held to the same rules.
    Api::SetError(std::string(20 * 1024 * 1024, '\x02'));
    EXPECT_EQ(Api::GetLastError(), std::string(Api::MAX_ERROR_MESSAGE_BYTES, '?') + cut);
    velor_clear_error();
}

TEST(CApiLastError, PerThreadAndStickyUntilCleared)
{
    velor_clear_error();
    EXPECT_STREQ(velor_last_error(), "");
    EXPECT_EQ(velor_daemon_start(nullptr), -1);
    EXPECT_STREQ(velor_last_error(), "Invalid daemon handle");
    std::thread([] { EXPECT_STREQ(velor_last_error(), ""); }).join();
    velor_fs_iter empty;
    EXPECT_EQ(velor_fs_iter_next(&empty), 0); // succeeds without touching the error
    EXPECT_STREQ(velor_last_error(), "Invalid daemon handle");
    velor_clear_error();
    EXPECT_STREQ(velor_last_error(), "");
    Api::SetError(static_cast<const char*>(nullptr));
    EXPECT_STREQ(velor_last_error(), "Unknown error");
    Api::RunGuarded([] { throw 42; });
    EXPECT_STREQ(velor_last_error(), "Unknown C++ exception");
    velor_free(nullptr);
}

TEST(CApiDaemon, ConfigurationText)
{
    struct Case
    {
        const char* text;
        const char* error; // null: accepted
    };
    const Case cases[] = {
        {nullptr, nullptr},
        {"", nullptr},
        {R"({"a":"1","a":"2"})", nullptr},
        {R"({"fs.cache.size": 2048})", "Config JSON: only string values are supported"},
        {"[]", "Config JSON must be a JSON object"},
        {R"({"a":"1"} x)", "Config JSON parse error: The document root must not be followed by other values."},
    };
    for (const auto& c : cases)
    {
        velor_clear_error();
        velor_daemon* d = velor_daemon_create(c.text);
        if (c.error)
        {
            EXPECT_EQ(d, nullptr) << c.text;
            EXPECT_STREQ(velor_last_error(), (std::string("\x01"
                                                          "InvalidArgumentException\x02") +
                                              c.error)
                                                 .c_str());
        }
        else
        {
            EXPECT_NE(d, nullptr) << velor_last_error();
        }
        velor_daemon_destroy(d);
    }
}

TEST(CApiDaemon, DeeplyNestedConfigurationIsRefusedBeforeParsing)
{
    const std::string refused = std::string("\x01"
                                            "InvalidArgumentException\x02") +
                                "Config JSON nests deeper than 64 levels";
    struct Case
    {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {std::string(1000000, '[') + std::string(1000000, ']'), refused},
        {"{\"a\":" + std::string(1000000, '['), refused},
        // At the limit the parser judges the text as usual.
        {std::string(64, '[') + std::string(64, ']'), "\x01InvalidArgumentException\x02"
                                                      "Config JSON must be a JSON object"},
        {R"({"a":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})", ""},
    };
    for (const auto& c : cases)
    {
        velor_clear_error();
        velor_daemon* d = velor_daemon_create(c.text.c_str());
        EXPECT_EQ(d == nullptr, !c.error.empty()) << c.text.substr(0, 20);
        EXPECT_EQ(velor_last_error(), c.error) << c.text.substr(0, 20);
        velor_daemon_destroy(d);
    }
}

TEST(JsonNestingTest, DepthOfArraysAndObjectsOutsideStrings)
{
    struct Case
    {
        const char* text;
        size_t depth;
    };
    const Case cases[] = {
        {"", 0},
        {"1", 0},
        {"{}", 1},
        {"[[],[[]]]", 3},
        {R"({"a":[1,{"b":2}],"c":{}})", 3},
        {R"("[[[")", 0},
        {R"(["\"[[", "\\"])", 1},
        {R"(["\\"[[])", 3},
        {"]]]][", 1},
        {"[[[[[[", 4}, // counting stops past the limit
    };
    for (const auto& c : cases)
        EXPECT_EQ(VelorNativeSdk::JsonNestingDepth(c.text, 3), c.depth) << c.text;
}

TEST(CApiDaemon, LifecycleAndStatus)
{
    const TempDir dir("velor-sdk");
    const std::string config = R"({"configPath":")" + dir.Path().string() + R"("})";
    velor_daemon* d = velor_daemon_create(config.c_str());
    ASSERT_NE(d, nullptr) << velor_last_error();

    char* status = velor_daemon_get_status(d);
    ASSERT_NE(status, nullptr);
    EXPECT_STREQ(status, R"({"authenticated":"false","linked":"false","linked_count":"0","running":"false"})");
    velor_free(status);

    EXPECT_EQ(velor_daemon_is_running(d), 0);
    EXPECT_EQ(velor_daemon_stop(d), -1);
    EXPECT_STREQ(velor_last_error(), "Daemon is not running. Call Start() first.");
    ASSERT_EQ(velor_daemon_start(d), 0) << velor_last_error();
    EXPECT_EQ(velor_daemon_is_running(d), 1);
    EXPECT_EQ(velor_daemon_start(d), -1);
    EXPECT_STREQ(velor_last_error(), "Daemon is already running. Call Stop() first.");
    EXPECT_EQ(velor_authenticate(d, ""), nullptr);
    EXPECT_STREQ(velor_last_error(), "Token cannot be empty");
    EXPECT_EQ(velor_daemon_stop(d), 0);
    EXPECT_EQ(velor_daemon_is_running(d), 0);
    EXPECT_EQ(velor_daemon_start(d), 0);
    velor_daemon_destroy(d);
}

namespace
{
constexpr char DAEMON[] = "Invalid daemon handle";
constexpr char WORKSPACE[] = "Invalid workspace handle";
constexpr char VOLMARK[] = "Invalid volmark handle";
constexpr char CONNECT[] = "Invalid connect handle";
constexpr char ENTRY[] = "Invalid entry handle";
constexpr char ITERATOR[] = "Invalid iterator handle";

template <class R, class F> bool IsFailure(R result, F failure)
{
    if constexpr (std::is_same_v<R, const char*>)
        return std::string(result) == failure;
    else
        return result == static_cast<R>(failure);
}

struct NullRow
{
    const char* name;
    bool (*call)(); // whether the function returned its failure value
    const char* error;
};

#define ROW(function, failure, error, ...)                                                                             \
    NullRow                                                                                                            \
    {                                                                                                                  \
#function, [] { return IsFailure(function(__VA_ARGS__), failure); }, error                                     \
    }
#define VOID_ROW(function)                                                                                             \
    NullRow                                                                                                            \
    {                                                                                                                  \
#function,                                                                                                     \
            []                                                                                                         \
        {                                                                                                              \
            function(nullptr);                                                                                         \
            return true;                                                                                               \
        },                                                                                                             \
            ""       \
    }

// Every exported function that takes a handle, given null for every pointer: the handle functions fail
// with the text of their handle's kind, the release functions accept null and leave the error empty.
const NullRow NULL_ROWS[] = {
    VOID_ROW(velor_free),
    ROW(velor_daemon_start, -1, DAEMON, nullptr),
    ROW(velor_daemon_stop, -1, DAEMON, nullptr),
    VOID_ROW(velor_daemon_destroy),
    ROW(velor_daemon_is_running, 0, DAEMON, nullptr),
    ROW(velor_daemon_get_status, nullptr, DAEMON, nullptr),
    ROW(velor_authenticate, nullptr, DAEMON, nullptr, nullptr),
    ROW(velor_workspace_id, "", WORKSPACE, nullptr),
    ROW(velor_workspace_name, "", WORKSPACE, nullptr),
    VOID_ROW(velor_workspace_destroy),
    ROW(velor_list_volmarks, nullptr, WORKSPACE, nullptr),
    ROW(velor_fs_iter_next, -1, ITERATOR, nullptr),
    ROW(velor_fs_iter_id, "", ITERATOR, nullptr),
    ROW(velor_fs_iter_name, "", ITERATOR, nullptr),
    ROW(velor_fs_iter_created, "", ITERATOR, nullptr),
    ROW(velor_fs_iter_size, 0, ITERATOR, nullptr),
    VOID_ROW(velor_fs_iter_destroy),
    ROW(velor_link_volmark, nullptr, WORKSPACE, nullptr, nullptr, nullptr),
    ROW(velor_unlink_volmark, -1, VOLMARK, nullptr),
    ROW(velor_volmark_id, "", VOLMARK, nullptr),
    ROW(velor_volmark_name, "", VOLMARK, nullptr),
    VOID_ROW(velor_volmark_destroy),
    ROW(velor_open, 0, VOLMARK, nullptr, nullptr, nullptr, nullptr),
    ROW(velor_create, 0, VOLMARK, nullptr, nullptr),
    ROW(velor_read, -1, VOLMARK, nullptr, 0, nullptr, 0, 0),
    ROW(velor_write, -1, VOLMARK, nullptr, 0, nullptr, 0, 0),
    ROW(velor_close, -1, VOLMARK, nullptr, 0),
    ROW(velor_read_file, -1, VOLMARK, nullptr, nullptr, nullptr, nullptr),
    ROW(velor_write_file, -1, VOLMARK, nullptr, nullptr, nullptr, 0),
    ROW(velor_truncate, -1, VOLMARK, nullptr, nullptr, 0),
    ROW(velor_truncate_by_handle, -1, VOLMARK, nullptr, 0, 0),
    ROW(velor_get_size_by_handle, -1, VOLMARK, nullptr, 0, nullptr),
    ROW(velor_delete_file, -1, VOLMARK, nullptr, nullptr),
    ROW(velor_move, -1, VOLMARK, nullptr, nullptr, nullptr),
    ROW(velor_file_exists, -1, VOLMARK, nullptr, nullptr),
    ROW(velor_sync_all, -1, VOLMARK, nullptr),
    ROW(velor_get_size, -1, VOLMARK, nullptr, nullptr),
    ROW(velor_get_statistics, -1, VOLMARK, nullptr, nullptr),
    ROW(velor_lock_byte_range, -1, VOLMARK, nullptr, 0, 0, 0, nullptr, 0),
    ROW(velor_unlock_byte_range, -1, VOLMARK, nullptr, 0, 0, 0),
    ROW(velor_unlock_all_byte_ranges, -1, VOLMARK, nullptr, 0),
    ROW(velor_mkdir, -1, VOLMARK, nullptr, nullptr),
    ROW(velor_rmdir, -1, VOLMARK, nullptr, nullptr, 0),
    ROW(velor_dir_exists, -1, VOLMARK, nullptr, nullptr),
    ROW(velor_readdir, nullptr, VOLMARK, nullptr, nullptr),
    ROW(velor_dir_next, -1, ITERATOR, nullptr),
    ROW(velor_dir_entry_name, "", ITERATOR, nullptr),
    ROW(velor_dir_entry_size, 0, ITERATOR, nullptr),
    ROW(velor_dir_entry_is_dir, 0, ITERATOR, nullptr),
    ROW(velor_dir_entry_is_link, 0, ITERATOR, nullptr),
    ROW(velor_dir_entry_mtime, 0, ITERATOR, nullptr),
    VOID_ROW(velor_dir_iter_destroy),
    ROW(velor_create_symlink, -1, VOLMARK, nullptr, nullptr, nullptr),
    ROW(velor_read_symlink, nullptr, VOLMARK, nullptr, nullptr),
    ROW(velor_get_entry, nullptr, VOLMARK, nullptr, nullptr),
    ROW(velor_entry_name, "", ENTRY, nullptr),
    ROW(velor_entry_file_id, "", ENTRY, nullptr),
    ROW(velor_entry_file_id_ext, 0, ENTRY, nullptr),
    ROW(velor_entry_size, 0, ENTRY, nullptr),
    ROW(velor_entry_is_file, 0, ENTRY, nullptr),
    ROW(velor_entry_is_directory, 0, ENTRY, nullptr),
    ROW(velor_entry_is_link, 0, ENTRY, nullptr),
    ROW(velor_entry_is_root, 0, ENTRY, nullptr),
    ROW(velor_entry_is_share, 0, ENTRY, nullptr),
    ROW(velor_entry_creation_time, 0, ENTRY, nullptr),
    ROW(velor_entry_update_time, 0, ENTRY, nullptr),
    ROW(velor_entry_snapshot_id, 0, ENTRY, nullptr),
    ROW(velor_entry_unix_uid, 0, ENTRY, nullptr),
    ROW(velor_entry_unix_gid, 0, ENTRY, nullptr),
    ROW(velor_entry_unix_mode, 0, ENTRY, nullptr),
    ROW(velor_entry_windows_attributes, 0, ENTRY, nullptr),
    VOID_ROW(velor_entry_destroy),
    ROW(velor_get_connect, nullptr, VOLMARK, nullptr),
    VOID_ROW(velor_connect_destroy),
    ROW(velor_connect_are_data_stores_available, -1, CONNECT, nullptr),
    ROW(velor_connect_add_data_store, -1, CONNECT, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0),
    ROW(velor_connect_remove_data_store, -1, CONNECT, nullptr, nullptr),
    ROW(velor_connect_rekey_data_store, -1, CONNECT, nullptr, nullptr, nullptr, nullptr),
    ROW(velor_connect_list_data_stores, nullptr, CONNECT, nullptr),
    ROW(velor_connect_get_data_store, nullptr, CONNECT, nullptr, nullptr),
    ROW(velor_ds_iter_next, -1, ITERATOR, nullptr),
    ROW(velor_ds_iter_name, "", ITERATOR, nullptr),
    ROW(velor_ds_iter_access_key, "", ITERATOR, nullptr),
    ROW(velor_ds_iter_secret_key, "", ITERATOR, nullptr),
    ROW(velor_ds_iter_bucket, "", ITERATOR, nullptr),
    ROW(velor_ds_iter_region, "", ITERATOR, nullptr),
    ROW(velor_ds_iter_endpoint, "", ITERATOR, nullptr),
    ROW(velor_ds_iter_url_expiration, 0, ITERATOR, nullptr),
    ROW(velor_ds_iter_kind, "", ITERATOR, nullptr),
    ROW(velor_ds_iter_key_id, "", ITERATOR, nullptr),
    ROW(velor_ds_iter_rekey_state, "", ITERATOR, nullptr),
    ROW(velor_ds_iter_use_virtual_addressing, 0, ITERATOR, nullptr),
    VOID_ROW(velor_ds_iter_destroy),
    ROW(velor_connect_link_file, -1, CONNECT, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
    ROW(velor_connect_link_http_file, -1, CONNECT, nullptr, nullptr, nullptr, 0),
    ROW(velor_connect_update_http_file_url, -1, CONNECT, nullptr, nullptr, nullptr, 0),
    ROW(velor_connect_unlink_file, -1, CONNECT, nullptr, nullptr),
    ROW(velor_connect_count_external_files, 0, CONNECT, nullptr, nullptr),
    ROW(velor_connect_list_external_files, nullptr, CONNECT, nullptr, nullptr, 0, nullptr),
    ROW(velor_ef_iter_next, -1, ITERATOR, nullptr),
    ROW(velor_ef_iter_path, "", ITERATOR, nullptr),
    ROW(velor_ef_iter_file_id, 0, ITERATOR, nullptr),
    ROW(velor_ef_iter_has_more, 0, ITERATOR, nullptr),
    ROW(velor_ef_iter_cursor, "", ITERATOR, nullptr),
    VOID_ROW(velor_ef_iter_destroy),
};

#undef ROW
#undef VOID_ROW

// The names of the functions the C header exports.
std::set<std::string> ExportedNames()
{
    std::ifstream header(VELOR_SOURCE_DIR "/include/velor.h");
    const std::string text((std::istreambuf_iterator<char>(header)), std::istreambuf_iterator<char>());
    const std::regex declaration(R"(VELOR_API\s+[^;(]*?\b(velor_\w+)\s*\()");
    std::set<std::string> names;
    for (std::sregex_iterator it(text.begin(), text.end(), declaration), end; it != end; ++it)
        names.insert((*it)[1]);
    return names;
}
} // namespace

TEST(CApiHandles, EveryFunctionGivenNullHandlesFailsWithALastError)
{
    std::set<std::string> covered;
    for (const auto& row : NULL_ROWS)
    {
        covered.insert(row.name);
        velor_clear_error();
        EXPECT_TRUE(row.call()) << row.name;
        EXPECT_STREQ(velor_last_error(), row.error) << row.name;
    }
    // Functions without a handle argument.
    covered.insert({"velor_last_error", "velor_clear_error", "velor_daemon_create"});
    EXPECT_EQ(covered, ExportedNames()) << "each exported function has a row";
}

TEST(CApiHandles, IteratorsPastTheirEndFailWithALastError)
{
    velor_fs_iter it;
    it.items.push_back({"id", "name", "created", 5});
    velor_clear_error();
    EXPECT_STREQ(velor_fs_iter_id(&it), "id"); // before the first next(): the first item
    EXPECT_EQ(velor_fs_iter_next(&it), 1);
    EXPECT_EQ(velor_fs_iter_size(&it), 5u);
    EXPECT_STREQ(velor_last_error(), "");
    EXPECT_EQ(velor_fs_iter_next(&it), 0);
    EXPECT_STREQ(velor_fs_iter_name(&it), "");
    EXPECT_STREQ(velor_last_error(), "Iterator has no current item");
}

TEST(BlockingRemoveLockTest, RemovalWaitsForHoldersAndRefusesNewOnes)
{
    BlockingRemoveLock lock;
    ASSERT_TRUE(lock.TryAcquire());
    std::atomic<bool> removed{false};
    std::thread remover(
        [&]
        {
            lock.AwaitRemove();
            removed = true;
        });
    while (lock.TryAcquire())
        lock.Release(); // until the remover has marked removal
    EXPECT_FALSE(removed.load());
    lock.Release();
    remover.join();
    EXPECT_TRUE(removed.load());
    BlockingRemoveLock::Guard guard(lock);
    EXPECT_FALSE(guard.Acquired());
}
