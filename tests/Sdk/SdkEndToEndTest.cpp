// The whole road of a host program through the C functions, with the web-service double (a Python
// program on 127.0.0.1) and the engine double linked into this binary.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <boost/filesystem.hpp>

#include "EngineDouble.h"
#include "TestSupport/TempDir.h"
#include "WebServiceDouble.h"
#include "velor.h"

using SdkTest::TOKEN;
using SdkTest::WebServiceDouble;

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
