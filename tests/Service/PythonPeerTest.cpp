// The client library against an independent peer: tests/Hub/hub_peer.py in server mode (Python's ssl,
// struct, protobuf and lz4) checks each request frame and envelope byte for byte and echoes the payload;
// a request that differs from the format comes back as code 4 with the reason.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

#include "Actors/ActorSystem.h"
#include "HubTransport.h"
#include "ServiceDoubles.h"
#include "VelorTestPaths.h"

using namespace ServiceTest;

namespace
{
// hub_peer.py server, stopped by its PID.
class PythonPeer
{
public:
    PythonPeer()
    {
        int out[2];
        if (pipe(out) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0)
        {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            const std::string script = std::string(VELOR_SOURCE_DIR) + "/tests/Hub/hub_peer.py";
            execl("/usr/bin/python3", "python3", script.c_str(), "server", "--source-dir", VELOR_SOURCE_DIR,
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        m_out = fdopen(out[0], "r");
        char line[4096];
        while (m_out && (port == 0 || caFile.empty()) && fgets(line, sizeof line, m_out))
        {
            std::istringstream words(line);
            std::string key;
            words >> key;
            if (key == "port")
                words >> port;
            else if (key == "ca")
                words >> caFile;
        }
    }
    ~PythonPeer()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out)
            fclose(m_out);
    }

    uint16_t port = 0;
    std::string caFile;

private:
    pid_t m_pid = -1;
    FILE* m_out = nullptr;
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

TEST(PythonPeerTest, ThePeerAcceptsOurFramesAndWeReadItsReplies)
{
    PythonPeer peer;
    ASSERT_NE(peer.port, 0) << "hub_peer.py did not start";
    ActorSystem client;
    auto transport = TestHub::MakeClientTransport(&client, ReadFile(peer.caFile), "vm-test");
    client.RegisterTransport(transport);
    transport->RegisterHost("vm-test", {"127.0.0.1:" + std::to_string(peer.port)}, "vm-test");
    ASSERT_TRUE(TestHub::WaitConnected(*transport, "vm-test"));
    auto log = std::make_shared<SessionLog>();
    ActorRef session = client.CreateActorOf("Session", [log] { return new RecordingSession(log, ""); });
    ActorRef service = client.GetActorFor(TestHub::HubServiceUri("vm-test", "Test"));
    ActorRef withToken =
        client.CreateActorOf("EchoProxy", [service, session] { return new EchoProxy(service, session, session); });
    ActorRef plain = client.CreateActorOf("P", [service] { return new EchoProxy(service, nullptr, nullptr); });

    std::string random(300, '\0');
    uint32_t state = 7;
    for (char& c : random)
        c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    struct Case
    {
        std::string name;
        ActorRef proxy;
        std::string payload;
        MessagePriority priority;
    };
    const std::vector<Case> cases = {
        {"plain frame, token field", withToken, "hello", MessagePriority::Normal},
        {"compressed frame", withToken, std::string(4096, 'a'), MessagePriority::Normal},
        {"random body, priority 5", withToken, random, MessagePriority::High},
        {"one-byte sender name, no token", plain, "x", MessagePriority::Low},
        {"64 KiB compressible", plain, std::string(65536, 'z'), MessagePriority::Normal},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Outcome([&] { return ExternCall(c.priority, c.proxy, &EchoApi::Echo, c.payload, int64_t(30000)); }),
                  "ok: " + c.payload);
    }
    EXPECT_GT(transport->GetCompressionInfo().compressedBytesOut, 0u);
    EXPECT_GT(transport->GetCompressionInfo().compressedBytesIn, 0u);
    client.Destroy(30);
}
