#include "Common/Logger/Logging.h"

#include <Poco/AsyncChannel.h>
#include <Poco/FileChannel.h>
#include <Poco/FormattingChannel.h>
#include <Poco/Message.h>
#include <Poco/PatternFormatter.h>
#include <Poco/SplitterChannel.h>
#include <Poco/Thread.h>

namespace
{
Poco::AutoPtr<Poco::FormattingChannel> MakeFormattingChannel(const std::string& pattern,
                                                             Poco::SplitterChannel* splitter)
{
    Poco::AutoPtr<Poco::PatternFormatter> formatter(new Poco::PatternFormatter(pattern));
    return new Poco::FormattingChannel(formatter, splitter);
}
} // namespace

Logging::Logging() : m_root(Poco::Logger::root())
{
    m_splitter = new Poco::SplitterChannel;
    auto formatting = MakeFormattingChannel(DEFAULT_FORMAT, m_splitter);
    m_async = new Poco::AsyncChannel(formatting, Poco::Thread::PRIO_NORMAL);
    Poco::Logger::root().setChannel(m_async);
}

Logging::~Logging()
{
    Poco::Logger::shutdown();
    // Closing the async channel drains its queue, so every record queued so far reaches the sinks.
    if (m_async)
        m_async->close();
    m_async.reset();
    m_splitter.reset();
    m_fileChannel.reset();
}

const std::vector<std::string>& Logging::LevelNames()
{
    static const std::vector<std::string> names = {"disabled", "fatal",  "critical", "error", "warning",
                                                   "notice",   "info",   "debug",    "trace"};
    return names;
}

int Logging::ParseLevel(const std::string& name)
{
    const auto& names = LevelNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return static_cast<int>(i);
    return -1;
}

const std::string& Logging::LevelToString(int level)
{
    const auto& names = LevelNames();
    if (level < 0 || level >= static_cast<int>(names.size()))
        return names[0];
    return names[static_cast<size_t>(level)];
}

LogLevel Logging::GetLevel()
{
    return static_cast<LogLevel>(Poco::Logger::root().getLevel());
}

void Logging::DoSetFormat(const std::string& format)
{
    std::string pattern = format;
    if (format == "default")
        pattern = DEFAULT_FORMAT;
    else if (format == "detailed")
        pattern = DETAILED_FORMAT;
    m_async->setChannel(MakeFormattingChannel(pattern, m_splitter));
}

void Logging::DoSetupFileLog(const std::string& path, unsigned purgeCount)
{
    m_fileChannel = new Poco::FileChannel(path);
    m_fileChannel->setProperty("rotation", "50 M");
    m_fileChannel->setProperty("archive", "timestamp");
    m_fileChannel->setProperty("times", "utc");
    m_fileChannel->setProperty("compress", "true");
    if (purgeCount != 0)
        m_fileChannel->setProperty("purgeCount", std::to_string(purgeCount));
    m_fileChannel->setProperty("rotateOnOpen", "false");
    m_fileChannel->setProperty("flush", "true");
    m_splitter->addChannel(m_fileChannel);
}

std::vector<std::pair<std::string, int>> Logging::DoListLoggers() const
{
    std::vector<std::string> names;
    Poco::Logger::names(names);
    std::vector<std::pair<std::string, int>> result;
    result.reserve(names.size());
    for (const auto& name : names)
        if (Poco::Logger* logger = Poco::Logger::has(name).get())
            result.emplace_back(name, logger->getLevel());
    return result;
}

void Logging::DoLogCrashMessage(const char* text)
{
    Poco::Message message("", text ? text : "", Poco::Message::PRIO_FATAL);
    m_splitter->log(message);
}
