#pragma once
// Records what one named logger ("" is the root logger) writes while the capture lives, at every level
// from `level` up. Loggers created meanwhile below it inherit the recording channel; at the end every
// logger that holds it gets the captured logger's previous channel and level back, so a test leaves the
// process's logging as it found it. Records are read from any thread.

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>

#include "Common/Logger/Logger.h"

struct LogRecord
{
    LogLevel level;
    std::string text;
    bool operator==(const LogRecord&) const = default;
};
void PrintTo(const LogRecord& record, std::ostream* os);

class LogCapture
{
public:
    explicit LogCapture(const std::string& name = "", LogLevel level = LogLevel::Trace);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The logger being captured, to hand to code under test.
    const Logger& GetLogger() const { return m_logger; }

    std::vector<LogRecord> Records() const;
    std::vector<std::string> Texts() const;
    // Records containing `fragment`, at any level or at `level` only.
    size_t Count(const std::string& fragment) const;
    size_t Count(const std::string& fragment, LogLevel level) const;
    bool Contains(const std::string& fragment) const { return Count(fragment) > 0; }
    // Every text, one a line, for failure messages.
    std::string All() const;
    void Clear();

private:
    class Channel;
    struct State;

    Logger m_logger;
    std::shared_ptr<State> m_state;
    Poco::AutoPtr<Poco::Channel> m_channel;
    Poco::AutoPtr<Poco::Channel> m_previousChannel;
    int m_previousLevel = 0;
};
