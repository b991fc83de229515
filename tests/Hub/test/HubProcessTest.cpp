// velor_test_hub as a process: it prints its port, serves a client's proxy over TLS and ends with status 0
// on SIGTERM. This is also how a test script starts the hub: run it with --ca-file, read "port <n>".
// A hub killed with calls pending and started again on its port: the client's host reconnects by itself
// and the calls queued meanwhile reach the new hub exactly once.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Actors/ActorSystem.h"
#include "Actors/TcpTransport/TcpHost.h"
#include "HubTransport.h"
#include "Service/ServiceDoubles.h"
#include "Service/ServiceExceptions.h"
#include "VelorTestPaths.h"

namespace
{
const std::string kCaFile = std::string(VELOR_BINARY_DIR) + "/tests/Hub/hub-process-test-ca.pem";

// One velor_test_hub child; its stdout is read line by line with a deadline, so a hub that never says
// what the test waits for fails the test instead of hanging it.
class HubProcess
{
public:
    explicit HubProcess(std::vector<std::string> flags)
    {
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        std::vector<std::string> args = {VELOR_TEST_HUB, "--ca-file", kCaFile};
        args.insert(args.end(), flags.begin(), flags.end());
        m_pid = fork();
        if (m_pid == 0)
        {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            for (std::string& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(VELOR_TEST_HUB, argv.data());
            _exit(127);
        }
        close(out[1]);
        m_out = out[0];
        const std::string first = ReadLine();
        unsigned port = 0;
        if (sscanf(first.c_str(), "port %u", &port) != 1)
            throw std::runtime_error("the hub did not print its port: " + first);
        m_port = static_cast<uint16_t>(port);
    }

    ~HubProcess()
    {
        if (m_pid > 0)
            Signal(SIGKILL);
        close(m_out);
    }

    uint16_t Port() const { return m_port; }

    // The next line of the hub's stdout ("" at its end or after 60 s without one).
    std::string ReadLine()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (true)
        {
            const size_t newline = m_buffer.find('\n');
            if (newline != std::string::npos)
            {
                std::string line = m_buffer.substr(0, newline);
                m_buffer.erase(0, newline + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return "";
            pollfd wait{m_out, POLLIN, 0};
            if (poll(&wait, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[512];
            const ssize_t n = read(m_out, chunk, sizeof chunk);
            if (n <= 0)
                return "";
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }

    // Sends `signal` and reaps the child; returns its wait status.
    int Signal(int signal)
    {
        kill(m_pid, signal);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    uint16_t m_port = 0;
    std::string m_buffer;
};

std::string ReadCa()
{
    std::ifstream in(kCaFile);
    std::stringstream ca;
    ca << in.rdbuf();
    return ca.str();
}

// Bounded wait until the client's host to the hub has lost its connected path.
bool WaitDisconnected(const TcpActorTransport& transport, const std::string& hostName)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline)
    {
        auto host = transport.FindHost(hostName);
        if (!host || host->GetActivePath().state != TcpConnectionState::Connected)
            return true;
        std::this_thread::yield();
    }
    return false;
}
} // namespace

TEST(HubProcessTest, ServesUntilSigterm)
{
    HubProcess hub({});
    {
        ActorSystem client;
        auto transport = TestHub::MakeClientTransport(&client, ReadCa(), "vm-test");
        client.RegisterTransport(transport);
        transport->RegisterHost("vm-test", {"127.0.0.1:" + std::to_string(hub.Port())}, "vm-test");
        ASSERT_TRUE(TestHub::WaitConnected(*transport, "vm-test"));
        ActorRef service = client.GetActorFor(TestHub::HubServiceUri("vm-test", "Test"));
        ActorRef proxy = client.CreateActorOf("EchoProxy", [service]
                                              { return new ServiceTest::EchoProxy(service, nullptr, nullptr); });
        EXPECT_EQ(
            ExternCall(MessagePriority::Normal, proxy, &ServiceTest::EchoApi::Echo, std::string("hi"), int64_t(30000)),
            "hi");
        client.Destroy(30);
    }
    const int status = hub.Signal(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(HubProcessTest, AKilledHubRestartedOnItsPortGetsTheQueuedCallsOnce)
{
    auto first = std::make_unique<HubProcess>(std::vector<std::string>{"--print-requests", "--withhold"});
    const uint16_t port = first->Port();
    ActorSystem client;
    auto transport = TestHub::MakeClientTransport(&client, ReadCa(), "vm-test");
    client.RegisterTransport(transport);
    transport->RegisterHost("vm-test", {"127.0.0.1:" + std::to_string(port)}, "vm-test");
    ASSERT_TRUE(TestHub::WaitConnected(*transport, "vm-test"));
    ActorRef service = client.GetActorFor(TestHub::HubServiceUri("vm-test", "Test"));
    ActorRef proxy =
        client.CreateActorOf("EchoProxy", [service] { return new ServiceTest::EchoProxy(service, nullptr, nullptr); });
    auto echo = [proxy](std::string payload, int64_t timeoutMs)
    {
        return std::async(
            std::launch::async, [=]
            { return ExternCall(MessagePriority::Normal, proxy, &ServiceTest::EchoApi::Echo, payload, timeoutMs); });
    };

    // A call the first hub has received and holds unanswered when it is killed.
    auto pending = echo("pending", 3000);
    ASSERT_EQ(first->ReadLine(), "request pending");
    const int status = first->Signal(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(status));
    first.reset();
    ASSERT_TRUE(WaitDisconnected(*transport, "vm-test"));
    // The frame reached the dead hub and is never sent again: the call ends with its time-out.
    EXPECT_THROW(pending.get(), TimeoutException);

    // Calls made while no hub listens wait in the host's queue.
    std::vector<std::future<std::string>> queued;
    for (int i = 0; i < 3; ++i)
        queued.push_back(echo("queued-" + std::to_string(i), 120000));

    HubProcess second({"--print-requests", "--port", std::to_string(port)});
    ASSERT_EQ(second.Port(), port);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(queued[i].get(), "queued-" + std::to_string(i));
    EXPECT_EQ(echo("last", 60000).get(), "last");

    // Everything the new hub received, up to the last call: each queued call once, the pending one never.
    std::map<std::string, int> received;
    for (std::string line = second.ReadLine(); !line.empty(); line = second.ReadLine())
    {
        ++received[line];
        if (line == "request last")
            break;
    }
    const std::map<std::string, int> expected = {
        {"request queued-0", 1}, {"request queued-1", 1}, {"request queued-2", 1}, {"request last", 1}};
    EXPECT_EQ(received, expected);
    client.Destroy(30);
    EXPECT_TRUE(WIFEXITED(second.Signal(SIGTERM)));
}
