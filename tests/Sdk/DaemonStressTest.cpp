// Many host threads call every daemon-level function while one thread stops and starts the daemon over
// and over. Each call either works or fails with one of the texts a stopped, restarting or linked daemon
// gives; none may touch a web-service client or link that a restart has released (the sanitizer build
// runs this same test and reports any such use).

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EngineDouble.h"
#include "TestSupport/TempDir.h"
#include "WebServiceDouble.h"
#include "velor.h"

namespace
{
constexpr int CALLERS = 16;
constexpr int RESTARTS = 30;
const char VOLMARK_ID[] = "5d1c2b3a-4f5e-4d6c-8b7a-9e8f7a6b5c4d";

// The failures a caller may see while the daemon restarts under it.
const std::set<std::string> EXPECTED_FAILURES = {
    "Daemon is not running. Call Start() first.",
    "Daemon is already running. Call Stop() first.",
    "Failed to list volmarks: Daemon is not running. Call Start() first.",
    "Failed to list volmarks: HTTP request failed: the call was cancelled",
    "Authentication failed: Daemon is not running. Call Start() first.",
    "Authentication failed: HTTP request failed: the call was cancelled",
    "Unlink all volmarks before re-authenticating.",
    "Failed to link to volmark: Daemon is not running. Call Start() first.",
    "Failed to link to volmark: HTTP request failed: the call was cancelled",
    std::string("\x01"
                "AlreadyLinkedException\x02"
                "Already linked to volmark ") +
        VOLMARK_ID + ". Call UnlinkVolmark() first.\x1f" + VOLMARK_ID,
    std::string("Not linked to volmark ") + VOLMARK_ID + ".",
    "Volmark is in the process of unlinking",
};

class Failures
{
public:
    void Record(const char* text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_texts[text];
    }
    std::map<std::string, int> Texts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_texts;
    }

private:
    std::mutex m_mutex;
    std::map<std::string, int> m_texts;
};
} // namespace

TEST(SdkDaemonStress, EveryDaemonFunctionWhileAnotherThreadRestarts)
{
    ResetScript();
    SdkTest::WebServiceDouble ws;
    ASSERT_GT(ws.Port(), 0);
    const TempDir folder("velor-sdk");
    const std::string dir = folder.Path().string();
    const std::string config = "{\"webservice.url\": \"http://127.0.0.1:" + std::to_string(ws.Port()) +
                               "/api/v2\", \"configPath\": \"" + dir + "\", \"rootPath\": \"" + dir + "\"}";
    velor_daemon* daemon = velor_daemon_create(config.c_str());
    ASSERT_NE(daemon, nullptr) << velor_last_error();
    ASSERT_EQ(velor_daemon_start(daemon), 0) << velor_last_error();
    velor_workspace* workspace = velor_authenticate(daemon, SdkTest::TOKEN.c_str());
    ASSERT_NE(workspace, nullptr) << velor_last_error();

    std::atomic<bool> done{false};
    std::atomic<uint64_t> rounds{0}; // caller rounds finished
    std::atomic<uint64_t> listed{0}; // listings that returned volmarks
    Failures failures;

    const auto caller = [&](int index)
    {
        const auto check = [&](bool ok)
        {
            if (!ok)
                failures.Record(velor_last_error());
        };
        while (!done.load())
        {
            velor_daemon_is_running(daemon);
            char* status = velor_daemon_get_status(daemon);
            check(status != nullptr);
            velor_free(status);
            velor_fs_iter* it = velor_list_volmarks(workspace);
            check(it != nullptr);
            if (it)
            {
                while (velor_fs_iter_next(it) == 1)
                    velor_fs_iter_name(it);
                velor_fs_iter_destroy(it);
                ++listed;
            }
            check(velor_workspace_id(workspace)[0] != '\0');
            check(velor_workspace_name(workspace)[0] != '\0');
            // A few callers also log in again and link, which take the operation lock.
            if (index % 4 == 0)
            {
                velor_workspace* again = velor_authenticate(daemon, SdkTest::TOKEN.c_str());
                check(again != nullptr);
                velor_workspace_destroy(again);
            }
            if (index % 4 == 1)
            {
                velor_volmark* volmark = velor_link_volmark(workspace, "projects", nullptr);
                check(volmark != nullptr);
                if (volmark)
                {
                    check(velor_volmark_id(volmark)[0] != '\0');
                    check(velor_unlink_volmark(volmark) == 0);
                    velor_volmark_destroy(volmark);
                }
            }
            ++rounds;
        }
    };

    std::vector<std::thread> callers;
    for (int i = 0; i < CALLERS; ++i)
        callers.emplace_back(caller, i);
    for (int restart = 0; restart < RESTARTS; ++restart)
    {
        // Each restart waits for a round of the callers, so the two always overlap.
        const uint64_t target = rounds.load() + CALLERS;
        while (rounds.load() < target)
            std::this_thread::yield();
        EXPECT_EQ(velor_daemon_stop(daemon), 0) << velor_last_error();
        EXPECT_EQ(velor_daemon_start(daemon), 0) << velor_last_error();
    }
    // And the callers still get through to the service after the last start.
    const uint64_t listedBefore = listed.load();
    while (listed.load() < listedBefore + CALLERS)
        std::this_thread::yield();
    done = true;
    for (auto& thread : callers)
        thread.join();

    for (const auto& [text, count] : failures.Texts())
        EXPECT_EQ(EXPECTED_FAILURES.count(text), 1u) << count << " x \"" << text << "\"";
    EXPECT_EQ(velor_daemon_stop(daemon), 0) << velor_last_error();
    EXPECT_EQ(Script().enginesAlive, 0);
    velor_workspace_destroy(workspace);
    velor_daemon_destroy(daemon);
}
