#pragma once
// `openssl s_server` on 127.0.0.1 as an independent TLS peer: started with port 0, ready when it prints
// its "ACCEPT 127.0.0.1:<port>" line, stopped by its PID. And `openssl s_client` run to completion
// against one of our listeners.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace ConnectionTest
{

class OpensslServer
{
public:
    OpensslServer(const std::string& certificate, const std::string& key, const std::vector<std::string>& options)
    {
        std::vector<std::string> args = {"openssl", "s_server", "-accept", "127.0.0.1:0", "-rev"};
        if (certificate.empty())
            args.push_back("-nocert");
        else
            args.insert(args.end(), {"-cert", certificate, "-key", key});
        args.insert(args.end(), options.begin(), options.end());
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&m_pid, "openssl", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0)
        {
            close(out[0]);
            throw std::runtime_error("openssl could not be started");
        }
        m_output = fdopen(out[0], "r");
        // The ACCEPT line comes once the socket is bound and listening.
        char line[512];
        const std::regex accept("ACCEPT .*:([0-9]+)");
        while (fgets(line, sizeof(line), m_output))
        {
            std::cmatch match;
            if (std::regex_search(line, match, accept))
            {
                m_port = static_cast<uint16_t>(std::stoi(match[1].str()));
                return;
            }
        }
        Stop();
        throw std::runtime_error("openssl s_server did not start");
    }
    ~OpensslServer() { Stop(); }
    uint16_t Port() const { return m_port; }

private:
    void Stop()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_output)
        {
            fclose(m_output);
            m_output = nullptr;
        }
    }

    pid_t m_pid = -1;
    FILE* m_output = nullptr;
    uint16_t m_port = 0;
};

// Runs `openssl s_client` against 127.0.0.1:port; its exit status and output.
struct ClientRun
{
    int status = -1;
    std::string output;
};

inline ClientRun RunOpensslClient(uint16_t port, const std::string& options)
{
    ClientRun run;
    const std::string command =
        "openssl s_client -connect 127.0.0.1:" + std::to_string(port) + " " + options + " </dev/null 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace ConnectionTest
