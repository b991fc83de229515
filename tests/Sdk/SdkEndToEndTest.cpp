// The whole road of a host program through the C functions, with the web-service double (a Python
// program on 127.0.0.1) and the engine double linked into this binary.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include "EngineDouble.h"
#include "TestSupport/TempDir.h"
#include "velor.h"

extern char** environ;

namespace
{
// 32 bytes, Base64: the service identity's secret that the double uses, so the token is known here.
const char SECRET_B64[] = "MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY=";
const std::string TOKEN = std::string("sa-id:sa-secret:") + SECRET_B64;

class WebServiceDouble
{
public:
    WebServiceDouble()
    {
        int out[2];
        if (pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string script = std::string(VELOR_SOURCE_DIR) + "/tests/Sdk/host/ws_double.py";
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        env.push_back(std::string("VELOR_WS_SERVICE_SECRET=") + SECRET_B64);
        env.push_back("PYTHONDONTWRITEBYTECODE=1");
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>(script.c_str()), nullptr};
        const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (rc != 0)
        {
            m_pid = 0;
            close(out[0]);
            return;
        }
        m_out = fdopen(out[0], "r");
        char line[128] = {};
        if (m_out && fgets(line, sizeof line, m_out) && std::strncmp(line, "PORT ", 5) == 0)
            m_port = std::atoi(line + 5);
    }
    ~WebServiceDouble()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out)
            fclose(m_out);
    }
    int Port() const { return m_port; }

private:
    pid_t m_pid = 0;
    FILE* m_out = nullptr;
    int m_port = 0;
};
} // namespace

TEST(SdkEndToEndTest, LinkFileCallsUnlinkAndStopThroughTheCFunctions)
{
    ResetScript();
    WebServiceDouble ws;
    ASSERT_GT(ws.Port(), 0);
    const TempDir folder("velor-sdk");
    const boost::filesystem::path& dir = folder.Path();
    const std::string config = "{\"webservice.url\": \"http://127.0.0.1:" + std::to_string(ws.Port()) +
                               "/api/v2\", \"configPath\": \"" + dir.string() + "\", \"rootPath\": \"" + dir.string() +
                               "\"}";

    velor_daemon* daemon = velor_daemon_create(config.c_str());
    ASSERT_NE(daemon, nullptr) << velor_last_error();
    ASSERT_EQ(velor_daemon_start(daemon), 0) << velor_last_error();
    velor_workspace* workspace = velor_authenticate(daemon, TOKEN.c_str());
    ASSERT_NE(workspace, nullptr) << velor_last_error();

    velor_volmark* volmark = velor_link_volmark(workspace, "projects", nullptr);
    ASSERT_NE(volmark, nullptr) << velor_last_error();
    EXPECT_EQ(Script().enginesAlive, 1);
    EXPECT_EQ(velor_link_volmark(workspace, "projects", nullptr), nullptr);

    EXPECT_EQ(velor_write_file(volmark, "/hello.txt", "hello", 5), 0) << velor_last_error();
    void* data = nullptr;
    uint64_t size = 0;
    ASSERT_EQ(velor_read_file(volmark, "/hello.txt", &data, &size), 0) << velor_last_error();
    EXPECT_EQ(std::string(static_cast<char*>(data), size), "hello");
    velor_free(data);

    char* status = velor_daemon_get_status(daemon);
    ASSERT_NE(status, nullptr);
    EXPECT_NE(std::string(status).find("projects"), std::string::npos) << status;
    velor_free(status);

    EXPECT_EQ(velor_unlink_volmark(volmark), 0) << velor_last_error();
    EXPECT_EQ(Script().enginesAlive, 0);
    EXPECT_EQ(velor_file_exists(volmark, "/hello.txt"), -1);
    EXPECT_STREQ(velor_last_error(), "Not linked to volmark");
    velor_volmark_destroy(volmark);

    // Stopping the daemon tears down what is still linked.
    velor_volmark* again = velor_link_volmark(workspace, nullptr, "5d1c2b3a-4f5e-4d6c-8b7a-9e8f7a6b5c4d");
    ASSERT_NE(again, nullptr) << velor_last_error();
    EXPECT_EQ(Script().enginesAlive, 1);
    EXPECT_EQ(velor_daemon_stop(daemon), 0) << velor_last_error();
    EXPECT_EQ(Script().enginesAlive, 0);
    velor_volmark_destroy(again);
    velor_workspace_destroy(workspace);
    velor_daemon_destroy(daemon);
}
