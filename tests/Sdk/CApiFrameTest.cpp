#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "Common/Exception/CommonExceptions.h"
#include "FileSystem/Client/FileSystemExceptions.h"
#include "ObjectStore/ObjectStoreExceptions.h"
#include "Sdk/AlreadyLinkedError.h"
#include "Sdk/Api/LastError.h"
#include "Sdk/BlockingRemoveLock.h"
#include "TestSupport/TempDir.h"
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

TEST(CApiLastError, PerThreadAndStickyUntilCleared)
{
    velor_clear_error();
    EXPECT_STREQ(velor_last_error(), "");
    EXPECT_EQ(velor_daemon_start(nullptr), -1);
    EXPECT_STREQ(velor_last_error(), "Invalid daemon handle");
    std::thread([] { EXPECT_STREQ(velor_last_error(), ""); }).join();
    EXPECT_EQ(velor_daemon_is_running(nullptr), 0); // succeeds without touching the error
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

TEST(CApiHandles, NullHandlesAndAccessors)
{
    EXPECT_EQ(velor_list_volmarks(nullptr), nullptr);
    EXPECT_STREQ(velor_last_error(), "Invalid workspace handle");
    EXPECT_EQ(velor_unlink_volmark(nullptr), -1);
    EXPECT_STREQ(velor_last_error(), "Invalid volmark handle");
    velor_clear_error();
    EXPECT_EQ(velor_fs_iter_next(nullptr), -1);
    EXPECT_STREQ(velor_fs_iter_id(nullptr), "");
    EXPECT_EQ(velor_fs_iter_size(nullptr), 0u);
    EXPECT_STREQ(velor_workspace_id(nullptr), "");
    EXPECT_STREQ(velor_volmark_name(nullptr), "");
    EXPECT_STREQ(velor_last_error(), "");
    velor_workspace_destroy(nullptr);
    velor_volmark_destroy(nullptr);
    velor_fs_iter_destroy(nullptr);
    velor_daemon_destroy(nullptr);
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
