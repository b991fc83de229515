#pragma once
// Runs a shell command line (stdin from /dev/null, stderr joined to stdout) for tests that check against a
// real tool (openssl, python3); returns its exit status and output.

#include <array>
#include <cstdio>
#include <string>

#include <sys/wait.h>

struct ShellResult
{
    int status = -1;
    std::string output;
};

inline ShellResult RunShell(const std::string& command)
{
    ShellResult result;
    FILE* pipe = popen(("(" + command + ") </dev/null 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
