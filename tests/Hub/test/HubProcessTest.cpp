// velor_test_hub as a process: it prints its port, serves a client's proxy over TLS and ends with status 0
// on SIGTERM. This is also how a test script starts the hub: run it with --ca-file, read "port <n>".

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

#include "Actors/ActorSystem.h"
#include "HubTransport.h"
#include "Service/ServiceDoubles.h"
#include "VelorTestPaths.h"

TEST(HubProcessTest, ServesUntilSigterm)
{
    const std::string caFile = std::string(VELOR_BINARY_DIR) + "/tests/Hub/hub-process-test-ca.pem";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    if (pid == 0)
    {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(VELOR_TEST_HUB, VELOR_TEST_HUB, "--ca-file", caFile.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    char line[256] = {0};
    ASSERT_NE(fgets(line, sizeof line, lines), nullptr);
    unsigned port = 0;
    ASSERT_EQ(sscanf(line, "port %u", &port), 1) << line;

    {
        std::ifstream in(caFile);
        std::stringstream ca;
        ca << in.rdbuf();
        ActorSystem client;
        auto transport = TestHub::MakeClientTransport(&client, ca.str(), "vm-test");
        client.RegisterTransport(transport);
        transport->RegisterHost("vm-test", {"127.0.0.1:" + std::to_string(port)}, "vm-test");
        ASSERT_TRUE(TestHub::WaitConnected(*transport, "vm-test"));
        ActorRef service = client.GetActorFor(TestHub::HubServiceUri("vm-test", "Test"));
        ActorRef proxy = client.CreateActorOf("EchoProxy", [service]
                                              { return new ServiceTest::EchoProxy(service, nullptr, nullptr); });
        EXPECT_EQ(
            ExternCall(MessagePriority::Normal, proxy, &ServiceTest::EchoApi::Echo, std::string("hi"), int64_t(30000)),
            "hi");
        client.Destroy(30);
    }
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    fclose(lines);
}
