#pragma once
// The web-service double (tests/Sdk/host/ws_double.py) run as a program on 127.0.0.1 for one test: it
// prints its port on its first line; the destructor ends it by its PID. TOKEN logs in to its workspace.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VelorTestPaths.h"
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace SdkTest
{
// 32 bytes, Base64: the service identity's secret that the double uses, so the token is known here.
inline const char SECRET_B64[] = "MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY=";
inline const std::string TOKEN = std::string("sa-id:sa-secret:") + SECRET_B64;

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
} // namespace SdkTest
