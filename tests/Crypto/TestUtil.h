#pragma once
// Small helpers of the crypto tests: files and running the openssl command line as an independent
// implementation.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace CryptoTest
{

inline void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct CommandResult
{
    int status = -1;
    std::string output; // stdout and stderr together
};

// Runs a shell command with stdin from /dev/null and returns its exit status and output.
inline CommandResult RunCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = popen(("(" + command + ") </dev/null 2>&1").c_str(), "r");
    if (pipe == nullptr)
    {
        return result;
    }
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    {
        result.output.append(buffer.data(), n);
    }
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace CryptoTest
