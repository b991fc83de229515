#pragma once
// The local storage peers of the tests: s3rver and Azurite from npm, installed once into a folder of the
// build (test-peers/, under a file lock so parallel test processes install it once), each started on
// 127.0.0.1 as a child process, ready when it prints its listening line, and stopped by its PID (killed
// with the test process, should that end first).
//
//   std::string why;
//   auto s3 = PeerServer::StartS3rver(&why);    // null: `why` says what is missing (node, the install)
//   if (!s3)
//       VELOR_PEER_DID_NOT_START(why);          // no node: a missing peer (PeerRequirement.h); else a failure
//   s3->Port();

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/PeerRequirement.h"
#include "TestSupport/TempDir.h"
#include "VelorTestPaths.h"

// A machine-wide lock of a fixed port (a file lock under /tmp), held for the object's lifetime: the test
// runs of every checkout on this machine that need the port take turns instead of finding it taken.
class FixedPortLock
{
public:
    explicit FixedPortLock(uint16_t port)
        : m_fd(::open(("/tmp/velor-test-port-" + std::to_string(port) + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC,
                      0666))
    {
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~FixedPortLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FixedPortLock(const FixedPortLock&) = delete;
    FixedPortLock& operator=(const FixedPortLock&) = delete;

private:
    int m_fd;
};

class PeerServer
{
public:
    static constexpr const char* S3RVER = "s3rver@3.7.1";
    static constexpr const char* AZURITE = "azurite@3.35.0";

    static std::string PeersDir() { return std::string(VELOR_BINARY_DIR) + "/test-peers"; }

    static bool NodeAvailable() { return std::system("command -v node >/dev/null 2>&1") == 0; }

    // True when the peers are there (installing them first if needed); else `why` tells.
    static bool EnsureInstalled(std::string* why)
    {
        if (!NodeAvailable())
        {
            *why = "node is not installed: the local storage peers cannot run";
            return false;
        }
        const std::string dir = PeersDir();
        std::system(("mkdir -p '" + dir + "'").c_str());
        const int lock = ::open((dir + "/.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        ::flock(lock, LOCK_EX);
        const std::string marker = dir + "/.installed-3.7.1-3.35.0";
        bool ok = ::access(marker.c_str(), F_OK) == 0;
        if (!ok)
        {
            const std::string command = "cd '" + dir + "' && npm install --no-audit --no-fund --silent --prefix '" +
                                        dir + "' " + S3RVER + " " + AZURITE + " > npm-install.log 2>&1 && touch '" +
                                        marker + "'";
            ok = std::system(command.c_str()) == 0;
            if (!ok)
                *why = "npm install of the storage peers failed, see " + dir + "/npm-install.log";
        }
        ::flock(lock, LOCK_UN);
        ::close(lock);
        return ok;
    }

    // s3rver on a free port over a fresh data folder, or over `dataDir` (a restart after a crash).
    static std::unique_ptr<PeerServer> StartS3rver(std::string* why, const std::string& dataDir = "")
    {
        if (!EnsureInstalled(why))
            return nullptr;
        auto server = std::unique_ptr<PeerServer>(new PeerServer);
        std::string dir = dataDir;
        if (dir.empty())
        {
            server->m_data = std::make_unique<TempDir>("velor-s3rver");
            dir = server->m_data->Path().string();
        }
        server->m_dataDir = dir;
        const std::string bin = PeersDir() + "/node_modules/.bin/s3rver";
        if (!server->Start({bin, "-d", dir, "-a", "127.0.0.1", "-p", "0"},
                           std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)"), why))
            return nullptr;
        return server;
    }

    // Azurite's blob service in memory on `port` (0: a free one).
    static std::unique_ptr<PeerServer> StartAzurite(uint16_t port, std::string* why)
    {
        if (!EnsureInstalled(why))
            return nullptr;
        auto server = std::unique_ptr<PeerServer>(new PeerServer);
        const std::string bin = PeersDir() + "/node_modules/.bin/azurite-blob";
        if (!server->Start({bin, "--blobHost", "127.0.0.1", "--blobPort", std::to_string(port), "--inMemoryPersistence",
                            "--disableTelemetry"},
                           std::regex("listens on http://127\\.0\\.0\\.1:([0-9]+)"), why))
            return nullptr;
        return server;
    }

    ~PeerServer() { Stop(); }

    uint16_t Port() const { return m_port; }
    std::string Endpoint() const { return "127.0.0.1:" + std::to_string(m_port); }
    pid_t Pid() const { return m_pid; }
    const std::string& DataDir() const { return m_dataDir; }
    // Keeps the data folder when this server object goes (for a restart over it).
    std::unique_ptr<TempDir> ReleaseData() { return std::move(m_data); }

    // SIGKILL now (a crash of the peer); the destructor then only reaps.
    void Kill()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGKILL);
    }

    void Stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        if (m_drain.joinable())
            m_drain.join();
        if (m_output)
        {
            std::fclose(m_output);
            m_output = nullptr;
        }
    }

private:
    PeerServer() = default;

    bool Start(const std::vector<std::string>& args, const std::regex& ready, std::string* why)
    {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        {
            *why = "pipe failed";
            return false;
        }
        // Built before the fork: the child of a threaded process may only make async-signal-safe calls.
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid == 0)
        {
            // The peer ends with the test process even when that one crashes or is killed before it could
            // stop the peer (the signal comes when the forking thread ends: the tests start peers on their
            // own thread). A parent gone before the request leaves this one orphaned already.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            ::dup2(pipeFds[1], 1);
            ::dup2(pipeFds[1], 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        m_output = ::fdopen(pipeFds[0], "r");
        // Ready when the server names its port; its end of the pipe closing first means it failed.
        char line[4096];
        std::string seen;
        while (std::fgets(line, sizeof line, m_output))
        {
            seen += line;
            std::cmatch match;
            if (std::regex_search(line, match, ready))
            {
                m_port = static_cast<uint16_t>(std::stoi(match[1].str()));
                // The peer logs every request: its output is read until it ends, so it never blocks.
                m_drain = std::thread(
                    [output = m_output]
                    {
                        char scratch[4096];
                        while (std::fgets(scratch, sizeof scratch, output))
                        {
                        }
                    });
                return true;
            }
        }
        *why = "the peer did not start: " + seen;
        Stop();
        return false;
    }

    pid_t m_pid = -1;
    uint16_t m_port = 0;
    FILE* m_output = nullptr;
    std::thread m_drain;
    std::unique_ptr<TempDir> m_data;
    std::string m_dataDir;
};

// The end of a test whose peer did not start: without node the peer is missing (skipped or failed as
// PeerRequirement.h says); any other cause (a failed install, a peer that did not come up) fails the test.
#define VELOR_PEER_DID_NOT_START(why)                                                                                  \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!PeerServer::NodeAvailable())                                                                              \
            VELOR_PEER_MISSING(why);                                                                                   \
        GTEST_FAIL() << (why);                                                                                         \
    } while (false)
