#include "TestSupport/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr const char* CHILD_OPTION = "--velor-test-child=";
constexpr const char* REPORT_FD_VARIABLE = "VELOR_TEST_CHILD_REPORT_FD";

std::map<std::string, TestChildMain>& Registry()
{
    static std::map<std::string, TestChildMain> registry;
    return registry;
}

// With these set the child would be a shard of a test run instead of the child it was started as.
bool IsShardingVariable(const char* entry)
{
    for (const char* name : {"GTEST_SHARD_INDEX=", "GTEST_TOTAL_SHARDS=", "GTEST_SHARD_STATUS_FILE="})
        if (std::strncmp(entry, name, std::strlen(name)) == 0)
            return true;
    return false;
}

int RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}
} // namespace

TestChildRegistration::TestChildRegistration(const char* name, TestChildMain main)
{
    Registry()[name] = main;
}

void ReportToParent(const std::string& line)
{
    static const int fd = []
    {
        const char* value = std::getenv(REPORT_FD_VARIABLE);
        return value ? std::atoi(value) : -1;
    }();
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ::_exit(3); // the parent has gone: nobody waits for this child any more
        done += static_cast<size_t>(n);
    }
}

void Spin(unsigned turns)
{
    for (unsigned i = 0; i < turns; ++i)
        asm volatile("" : : "r"(i) : "memory"); // a turn the compiler cannot drop
}

std::optional<int> RunTestChildIfAsked(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp(argv[i], CHILD_OPTION, std::strlen(CHILD_OPTION)) != 0)
            continue;
        const std::string name = argv[i] + std::strlen(CHILD_OPTION);
        const auto found = Registry().find(name);
        if (found == Registry().end())
        {
            std::fprintf(stderr, "no test child named %s\n", name.c_str());
            return 2;
        }
        return found->second();
    }
    return std::nullopt;
}

ChildProcess::ChildProcess(const std::string& name, const std::vector<std::string>& environment)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
    m_reports = fds[0];

    // Everything the child needs is built before the fork: between fork and exec it only calls
    // async-signal-safe functions.
    const std::string option = CHILD_OPTION + name;
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e)
        if (!IsShardingVariable(*e) && std::strncmp(*e, REPORT_FD_VARIABLE, std::strlen(REPORT_FD_VARIABLE)) != 0)
            entries.emplace_back(*e);
    entries.push_back(std::string(REPORT_FD_VARIABLE) + "=" + std::to_string(fds[1]));
    entries.insert(entries.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (auto& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const char* self = "/proc/self/exe";
    char* const argv[] = {const_cast<char*>(self), const_cast<char*>(option.c_str()), nullptr};

    m_pid = ::fork();
    if (m_pid < 0)
    {
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw std::runtime_error(std::string("fork failed: ") + std::strerror(error));
    }
    if (m_pid == 0)
    {
        ::fcntl(fds[1], F_SETFD, 0); // the report end stays open across exec
        ::execve(self, argv, envp.data());
        ::_exit(127);
    }
    ::close(fds[1]);
}

ChildProcess::~ChildProcess()
{
    if (!m_status)
        Kill();
    ::close(m_reports);
}

ChildProcess::ReadResult ChildProcess::ReadLine(std::chrono::steady_clock::time_point deadline, std::string* line)
{
    for (;;)
    {
        const size_t end = m_buffer.find('\n');
        if (end != std::string::npos)
        {
            *line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return ReadResult::Line;
        }
        if (m_ended)
            return ReadResult::Ended;
        pollfd p{m_reports, POLLIN, 0};
        const int ready = ::poll(&p, 1, RemainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return ReadResult::TimedOut;
        char chunk[4096];
        const ssize_t n = ::read(m_reports, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            m_ended = true; // every writer closed: the child (and whatever it started) has ended
        else
            m_buffer.append(chunk, static_cast<size_t>(n));
    }
}

std::optional<std::string> ChildProcess::ReadReport(std::chrono::milliseconds limit)
{
    std::string line;
    if (ReadLine(std::chrono::steady_clock::now() + limit, &line) == ReadResult::Line)
        return line;
    return std::nullopt;
}

std::vector<std::string> ChildProcess::Drain(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<std::string> lines;
    std::string line;
    while (ReadLine(deadline, &line) == ReadResult::Line)
        lines.push_back(line);
    return lines;
}

void ChildProcess::Kill()
{
    if (m_status || m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    m_status = status;
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds limit)
{
    if (m_status)
        return m_status;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A pidfd becomes readable when the child ends: an event to wait on, with the time-out of poll.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
    if (pidfd >= 0)
    {
        pollfd p{pidfd, POLLIN, 0};
        int ready;
        while ((ready = ::poll(&p, 1, RemainingMs(deadline))) < 0 && errno == EINTR)
        {
        }
        ::close(pidfd);
        if (ready <= 0)
            return std::nullopt;
    }
    int status = 0;
    for (;;)
    {
        const pid_t done = ::waitpid(m_pid, &status, pidfd >= 0 ? 0 : WNOHANG);
        if (done == m_pid)
            break;
        if (done < 0 && errno != EINTR)
            return std::nullopt;
        if (done == 0)
        {
            // Kernels without pidfds: look again shortly, up to the deadline.
            if (RemainingMs(deadline) == 0)
                return std::nullopt;
            ::usleep(1000);
        }
    }
    m_status = status;
    return m_status;
}
