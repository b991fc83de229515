#include "DevSupport/CrashHandlers.h"

#include "Common/Logger/Logging.h"
#include "Common/Utils/Singleton.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <iomanip>
#include <mutex>
#include <sstream>

#include <boost/core/demangle.hpp>
#include <boost/stacktrace.hpp>

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr size_t DUMP_SIZE = 32768;
constexpr int FRAMES_SKIPPED = 3;
constexpr int FRAMES_WRITTEN = 16;
const int WATCHED_SIGNALS[] = {SIGILL, SIGABRT, SIGFPE, SIGSEGV};

std::string g_configDumpPath;
std::terminate_handler g_previousTerminateHandler = nullptr;
std::atomic<bool> g_exitExpected{false};
std::atomic<bool> g_installed{false};
std::atomic<int> g_logFd{-1};
std::atomic<bool> g_dumping{false};

// The dump text, assembled without heap memory. One extra byte keeps it zero-terminated.
struct StackDump
{
    static char buffer[DUMP_SIZE + 1];
};
char StackDump::buffer[DUMP_SIZE + 1];

// Appends to StackDump::buffer, stopping silently at its end. Async-signal-safe.
class DumpWriter
{
public:
    DumpWriter() { StackDump::buffer[0] = '\0'; }

    void Append(const char* text, size_t length)
    {
        const size_t room = DUMP_SIZE - m_length;
        const size_t n = length < room ? length : room;
        std::memcpy(StackDump::buffer + m_length, text, n);
        m_length += n;
        StackDump::buffer[m_length] = '\0';
    }
    void Append(const char* text) { Append(text, std::strlen(text)); }
    void AppendDecimal(unsigned long value, int width, char fill)
    {
        char digits[24];
        int n = 0;
        do
        {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value && n < 24);
        for (int i = n; i < width; ++i)
            Append(&fill, 1);
        while (n)
            Append(&digits[--n], 1);
    }
    void AppendAddress(const void* address)
    {
        static const char hex[] = "0123456789ABCDEF";
        char text[18] = {'0', 'x'};
        auto value = reinterpret_cast<uintptr_t>(address);
        for (int i = 17; i >= 2; --i, value >>= 4)
            text[i] = hex[value & 0xF];
        Append(text, sizeof(text));
    }
    size_t Length() const { return m_length; }

private:
    size_t m_length = 0;
};

// Days since 1970-01-01 to a civil date (proleptic Gregorian); plain arithmetic, signal-safe.
void CivilFromDays(long z, long& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned long doe = static_cast<unsigned long>(z - era * 146097);
    const unsigned long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long>(yoe) + era * 400;
    const unsigned long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned long mp = (5 * doy + 2) / 153;
    d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    y += (m <= 2);
}

// "YYYY-MM-DDTHH:MM:SS[.ffffff]Z": ISO 8601 extended, microseconds, the fraction left out when zero.
void AppendUtcNow(DumpWriter& w)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long seconds = static_cast<long>(now.tv_sec);
    long days = seconds / 86400;
    long rest = seconds % 86400;
    if (rest < 0)
    {
        rest += 86400;
        --days;
    }
    long y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    w.AppendDecimal(static_cast<unsigned long>(y), 4, '0');
    w.Append("-");
    w.AppendDecimal(m, 2, '0');
    w.Append("-");
    w.AppendDecimal(d, 2, '0');
    w.Append("T");
    w.AppendDecimal(static_cast<unsigned long>(rest / 3600), 2, '0');
    w.Append(":");
    w.AppendDecimal(static_cast<unsigned long>(rest / 60 % 60), 2, '0');
    w.Append(":");
    w.AppendDecimal(static_cast<unsigned long>(rest % 60), 2, '0');
    const long micros = now.tv_nsec / 1000;
    if (micros != 0)
    {
        w.Append(".");
        w.AppendDecimal(static_cast<unsigned long>(micros), 6, '0');
    }
    w.Append("Z");
}

void WriteAll(int fd, const char* text, size_t length)
{
    while (length > 0)
    {
        const ssize_t n = ::write(fd, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

// The log descriptor for the signal path: the one opened in advance, unless the log file has been
// rotated away since, in which case the file now at the log path is opened (open(2) is signal-safe).
int CrashLogFd(bool& opened)
{
    opened = false;
    int fd = g_logFd.load();
    const char* path = Logging::GetCrashLogPath();
    if (!path)
        return fd;
    struct stat atPath
    {
    }, ofFd{};
    if (fd >= 0 && ::fstat(fd, &ofFd) == 0 && ::stat(path, &atPath) == 0 && atPath.st_ino == ofFd.st_ino &&
        atPath.st_dev == ofFd.st_dev)
        return fd;
    const int fresh = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fresh >= 0)
    {
        opened = true;
        return fresh;
    }
    return fd;
}

void OpenLogFdInAdvance()
{
    const char* path = Logging::GetCrashLogPath();
    if (!path)
        return;
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    const int old = g_logFd.exchange(fd);
    if (old >= 0)
        ::close(old);
}

void UnixSignalHandler(int signal)
{
    // One dump at a time: a second failing thread waits up to a second, then ends the same way.
    if (g_dumping.exchange(true))
    {
        for (int i = 0; i < 100 && g_dumping.load(); ++i)
        {
            timespec pause{0, 10'000'000};
            ::nanosleep(&pause, nullptr);
        }
    }
    else
    {
        DumpWriter w;
        AppendUtcNow(w);
        w.Append(" | ");
        w.Append(CrashHandlers::SignalName(signal));
        w.Append(" at ");
        void* frames[FRAMES_SKIPPED + FRAMES_WRITTEN];
        // backtrace() was called once at set-up, so its unwinder is already loaded: no allocation here.
        const int count = ::backtrace(frames, FRAMES_SKIPPED + FRAMES_WRITTEN);
        // The innermost frames are this handler's own and the kernel's signal trampoline.
        const int skip = count > 2 ? 2 : 0;
        for (int i = skip; i < count; ++i)
        {
            w.AppendDecimal(static_cast<unsigned long>(i - skip), 2, ' ');
            w.Append("# ");
            w.AppendAddress(frames[i]);
            w.Append("\n");
        }
        WriteAll(STDERR_FILENO, StackDump::buffer, w.Length());
        WriteAll(STDERR_FILENO, "\n", 1);
        bool opened = false;
        const int fd = CrashLogFd(opened);
        if (fd >= 0)
        {
            WriteAll(fd, StackDump::buffer, w.Length());
            WriteAll(fd, "\n", 1);
            if (opened)
                ::close(fd);
        }
        g_dumping.store(false);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// The ordinary-context dump of the terminate and exit paths.
void DoHandle(const char* name, std::terminate_handler then)
{
    bool dumped = false;
    try
    {
        std::ostringstream stack;
        CodeInspection::DumpStacktrace(stack, FRAMES_SKIPPED, FRAMES_WRITTEN);
        DumpWriter w;
        AppendUtcNow(w);
        w.Append(" | ");
        w.Append(name);
        w.Append(" at ");
        const std::string text = stack.str();
        w.Append(text.data(), text.size());
        WriteAll(STDERR_FILENO, StackDump::buffer, w.Length());
        WriteAll(STDERR_FILENO, "\n", 1);
        dumped = true;
    }
    catch (...)
    {
        WriteAll(STDERR_FILENO, "Failed while dumping stacktrace.\n", 33);
    }
    if (dumped)
    {
        try
        {
            Singleton<Logging>::Instance().DoLogCrashMessage(StackDump::buffer);
        }
        catch (...)
        {
            WriteAll(STDERR_FILENO, "Failed while dumping stacktrace.\n", 33);
        }
    }
    if (then)
        then();
}

void TerminateHandler()
{
    DoHandle("Terminate", g_previousTerminateHandler ? g_previousTerminateHandler : std::abort);
    std::abort(); // a terminate handler must not return
}

void ExitHandler()
{
    if (!g_exitExpected.load())
        DoHandle("UnexpectedExit", nullptr);
}
} // namespace

namespace CrashHandlers
{
const char* SignalName(int signal)
{
    switch (signal)
    {
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    case SIGFPE:
        return "SIGFPE";
    case SIGSEGV:
        return "SIGSEGV";
    default:
        return "Unrecognized signal";
    }
}

const std::string& GetDumpPath()
{
    return g_configDumpPath;
}
} // namespace CrashHandlers

void SetUpCrashHandlers(const std::string& path)
{
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    g_configDumpPath = path;
    // The back end must outlive the exit handler registered below.
    Singleton<Logging>::Instance();
    OpenLogFdInAdvance();
    {
        // Loads the unwinder now, so that the signal handler's first backtrace() allocates nothing.
        void* warm[4];
        ::backtrace(warm, 4);
    }
    if (g_installed.exchange(true))
        return;
    std::terminate_handler previous = std::set_terminate(TerminateHandler);
    g_previousTerminateHandler = previous == TerminateHandler ? nullptr : previous;
    std::atexit(ExitHandler);
    struct sigaction action
    {
    };
    action.sa_handler = UnixSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int s : WATCHED_SIGNALS)
        ::sigaction(s, &action, nullptr);
}

void ExpectExit()
{
    g_exitExpected.store(true);
}

void CodeInspection::DumpStacktrace(std::ostream& out, std::size_t skip, std::size_t depth)
{
    const boost::stacktrace::stacktrace frames(skip, depth);
    std::size_t number = 0;
    for (const auto& frame : frames)
    {
        out << std::setw(2) << std::right << number++ << "# ";
        Dl_info info{};
        const bool known = ::dladdr(frame.address(), &info) != 0;
        if (known && info.dli_sname)
            out << boost::core::demangle(info.dli_sname);
        else
        {
            std::ostringstream address;
            address << "0x" << std::hex << std::uppercase << std::setw(16) << std::setfill('0')
                    << reinterpret_cast<uintptr_t>(frame.address());
            out << address.str();
        }
        if (known && info.dli_fname && *info.dli_fname)
            out << " in " << info.dli_fname;
        out << "\n";
    }
}
