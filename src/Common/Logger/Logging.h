#pragma once
// The process-wide logging back end, reached through Singleton<Logging>::Instance().
//
//   every logger -> async channel (own thread) -> formatting channel (pattern) -> splitter -> file channel
//
// Until the file log is set up the splitter has no sink: records are queued, formatted and dropped.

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

    void DoSetupFileLog(const std::string& path, unsigned purgeCount);
    void DoSetFormat(const std::string& format);
    std::vector<std::pair<std::string, int>> DoListLoggers() const;
    void DoLogCrashMessage(const char* text);

private:
    Logger m_root;
    Poco::AutoPtr<Poco::FileChannel> m_fileChannel;
    Poco::AutoPtr<Poco::SplitterChannel> m_splitter;
    Poco::AutoPtr<Poco::AsyncChannel> m_async;
};
