#pragma once
// The process-wide logging back end, reached through Singleton<Logging>::Instance().
//
//   every logger -> async channel (own thread) -> formatting channel (pattern) -> splitter -> file channel
//
// Until the file log is set up the splitter has no sink: records are queued, formatted and dropped.
// DoSetupFileLog opens the file log with the "Process started" banner; the destructor (at process exit)
// writes the "Process stopped" banner and drains the queue before the channels are released.
//
// Thread-safety: every operation may be called from any thread; DoSetupFileLog is called once per process.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <Poco/AutoPtr.h>

#include "Common/Logger/Logger.h"

namespace Poco
{
class AsyncChannel;
class FileChannel;
class SplitterChannel;
} // namespace Poco

class SwitchingChannel;

class Logging
{
public:
    static constexpr const char* DEFAULT_FORMAT = "%Y-%m-%dT%H:%M:%S.%iZ | %q | %P | %s |  %t";
    static constexpr const char* DETAILED_FORMAT = "%Y-%m-%dT%H:%M:%S.%FZ | %q | %P | %s |  %t";

    Logging();
    ~Logging();
    Logging(const Logging&) = delete;
    Logging& operator=(const Logging&) = delete;

    // Exact, case-sensitive match against the level names; -1 when the name is not a level.
    static int ParseLevel(const std::string& name);
    // The name of a level number 0..8; "disabled" for any other number.
    static const std::string& LevelToString(int level);
    static LogLevel GetLevel();
    static const std::vector<std::string>& LevelNames();

    const Logger& GetRootLogger() const { return m_root; }

    // Adds the rotating file log at `path`; see FileLogProperties for its settings. The file is opened
    // first: when it cannot be (its folder is a file, missing or not writable) this throws
    // std::runtime_error("Cannot open the log file <path>: <reason>") and nothing changes.
    void DoSetupFileLog(const std::string& path, unsigned purgeCount);
    // The settings handed to the file channel, in the order they are set ("purgeCount" only when the
    // count is not 0).
    static std::vector<std::pair<std::string, std::string>> FileLogProperties(unsigned purgeCount);
    void DoSetFormat(const std::string& format);
    // Records the writer thread has handed to every sink so far (written to the file log once it is set
    // up), in the order they were logged. Lets a caller wait until what it logged has been written.
    uint64_t DeliveredRecords() const;
    std::vector<std::pair<std::string, int>> DoListLoggers() const;
    // Writes `text` and a line feed straight into the sinks, synchronously, bypassing the queue and the
    // formatter. Takes the file channel's lock: not for use inside a signal handler (see
    // GetCrashLogPath for what a signal handler may use instead).
    void DoLogCrashMessage(const char* text);

    // The banner lines, each exactly 80 characters.
    static const std::string& BannerRule();
    static const std::string& BannerBlank();
    static const std::string& BannerStartTitle();
    static const std::string& BannerStopTitle();

    // The path of the file log, as a zero-terminated text that stays valid (and unchanged) for the
    // life of the process once DoSetupFileLog has run; null before. A signal handler may read it and
    // open(2) the file itself, which needs neither heap nor locks.
    static const char* GetCrashLogPath();

private:
    Logger m_root;
    std::string m_filePath;
    Poco::AutoPtr<Poco::FileChannel> m_fileChannel;
    Poco::AutoPtr<Poco::SplitterChannel> m_splitter;
    Poco::AutoPtr<SwitchingChannel> m_switch;
    Poco::AutoPtr<Poco::AsyncChannel> m_async;
};
