#include "Common/Logger/Logging.h"

#include "Common/Volmark/ExecutableVersion.h"

#include <Poco/AsyncChannel.h>
#include <Poco/FileChannel.h>
#include <Poco/FormattingChannel.h>
#include <Poco/Message.h>
#include <Poco/PatternFormatter.h>
#include <Poco/Process.h>
#include <Poco/SplitterChannel.h>
#include <Poco/Thread.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

// The target of the asynchronous channel: forwards each record to the current formatting channel.
// The asynchronous channel of this Poco version reads its target without a lock, so replacing that
// target while records flow would free a channel in use; the swap happens here instead, under a lock,
// and a record being written keeps its formatting channel alive through its own reference.
class SwitchingChannel : public Poco::Channel
{
public:
    explicit SwitchingChannel(Poco::AutoPtr<Poco::FormattingChannel> target) : m_target(std::move(target)) {}

    void log(const Poco::Message& message) override
    {
        Poco::AutoPtr<Poco::FormattingChannel> target;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            target = m_target;
        }
        // A sink that fails (a full disk, a removed folder) loses this record but never ends the
        // asynchronous channel's thread: records would then pile up unwritten and closing would wait on it.
        try
        {
            if (target)
                target->log(message);
        }
        catch (...)
        {
        }
        m_delivered.fetch_add(1, std::memory_order_release);
    }

    uint64_t Delivered() const { return m_delivered.load(std::memory_order_acquire); }

    void Switch(Poco::AutoPtr<Poco::FormattingChannel> target)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_target.swap(target);
    }

private:
    std::mutex m_mutex;
    Poco::AutoPtr<Poco::FormattingChannel> m_target;
    std::atomic<uint64_t> m_delivered{0};
};

namespace
{
// Takes the splitter as a counted reference: a raw pointer would be adopted without a new count, and
// releasing a replaced formatting channel would then free the splitter.
Poco::AutoPtr<Poco::FormattingChannel> MakeFormattingChannel(const std::string& pattern,
                                                             const Poco::AutoPtr<Poco::SplitterChannel>& splitter)
{
    Poco::AutoPtr<Poco::PatternFormatter> formatter(new Poco::PatternFormatter(pattern));
    return new Poco::FormattingChannel(formatter, Poco::Channel::Ptr(splitter));
}

// The path of the file log for crash handlers; written once by DoSetupFileLog, before it is published.
char g_crashLogPath[4096];
std::atomic<const char*> g_crashLogPathPublished{nullptr};

const std::string& RunningVersionText()
{
    return ExecutableVersion::current.GetVersionText();
}

void LogBanner(const Logger& root, const std::string& title)
{
    for (const std::string* line :
         {&Logging::BannerRule(), &Logging::BannerBlank(), &title, &Logging::BannerBlank(), &Logging::BannerRule()})
        root.LogUnconditional(LogLevel::Info, *line);
}
} // namespace

const std::string& Logging::BannerRule()
{
    static const std::string line(80, '=');
    return line;
}

const std::string& Logging::BannerBlank()
{
    static const std::string line = "===" + std::string(74, ' ') + "===";
    return line;
}

const std::string& Logging::BannerStartTitle()
{
    static const std::string line = "===" + std::string(29, ' ') + "Process started" + std::string(30, ' ') + "===";
    return line;
}

const std::string& Logging::BannerStopTitle()
{
    static const std::string line = "===" + std::string(29, ' ') + "Process stopped" + std::string(30, ' ') + "===";
    return line;
}

const char* Logging::GetCrashLogPath()
{
    return g_crashLogPathPublished.load(std::memory_order_acquire);
}

Logging::Logging() : m_root(Poco::Logger::root())
{
    // The texts used at exit are built first, so that they are destroyed after this instance.
    LevelNames();
    BannerRule();
    BannerBlank();
    BannerStartTitle();
    BannerStopTitle();
    m_splitter = new Poco::SplitterChannel;
    m_switch = new SwitchingChannel(MakeFormattingChannel(DEFAULT_FORMAT, m_splitter));
    m_async = new Poco::AsyncChannel(m_switch, Poco::Thread::PRIO_NORMAL);
    Poco::Logger::root().setChannel(m_async);
}

Logging::~Logging()
{
    if (m_root.IsEnabled(LogLevel::Info))
        LogBanner(m_root, BannerStopTitle());
    Poco::Logger::shutdown();
    // Closing the async channel drains its queue, so every record queued so far reaches the sinks.
    if (m_async)
        m_async->close();
    m_async.reset();
    m_switch.reset();
    m_splitter.reset();
    m_fileChannel.reset();
}

const std::vector<std::string>& Logging::LevelNames()
{
    static const std::vector<std::string> names = {"disabled", "fatal", "critical", "error", "warning",
                                                   "notice",   "info",  "debug",    "trace"};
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

uint64_t Logging::DeliveredRecords() const
{
    return m_switch->Delivered();
}

void Logging::DoSetFormat(const std::string& format)
{
    std::string pattern = format;
    if (format == "default")
        pattern = DEFAULT_FORMAT;
    else if (format == "detailed")
        pattern = DETAILED_FORMAT;
    m_switch->Switch(MakeFormattingChannel(pattern, m_splitter));
}

std::vector<std::pair<std::string, std::string>> Logging::FileLogProperties(unsigned purgeCount)
{
    std::vector<std::pair<std::string, std::string>> properties = {
        {"rotation", "50 M"}, {"archive", "timestamp"}, {"times", "utc"}, {"compress", "true"}};
    if (purgeCount != 0)
        properties.emplace_back("purgeCount", std::to_string(purgeCount));
    properties.emplace_back("rotateOnOpen", "false");
    properties.emplace_back("flush", "true");
    return properties;
}

void Logging::DoSetupFileLog(const std::string& path, unsigned purgeCount)
{
    // The file is opened here, not at the first record: a path that cannot be written fails the caller
    // instead of the asynchronous channel's thread.
    Poco::AutoPtr<Poco::FileChannel> channel(new Poco::FileChannel(path));
    for (const auto& [name, value] : FileLogProperties(purgeCount))
        channel->setProperty(name, value);
    try
    {
        channel->open();
    }
    catch (const Poco::Exception& e)
    {
        throw std::runtime_error("Cannot open the log file " + path + ": " + e.displayText());
    }
    m_fileChannel = channel;
    m_splitter->addChannel(m_fileChannel);
    m_filePath = path;

    if (!GetCrashLogPath() && path.size() < sizeof(g_crashLogPath))
    {
        path.copy(g_crashLogPath, path.size());
        g_crashLogPath[path.size()] = '\0';
        g_crashLogPathPublished.store(g_crashLogPath, std::memory_order_release);
    }

    if (m_root.IsEnabled(LogLevel::Info))
    {
        LogBanner(m_root, BannerStartTitle());
        m_root.LogUnconditional(LogLevel::Info, "PID: ", Poco::Process::id(), ", version: ", RunningVersionText());
        m_root.LogUnconditional(LogLevel::Info, "File log initialized to ", path);
    }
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
