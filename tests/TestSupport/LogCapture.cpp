#include "TestSupport/LogCapture.h"

#include <mutex>

#include <Poco/Logger.h>
#include <Poco/Message.h>

struct LogCapture::State
{
    std::mutex mutex;
    std::vector<LogRecord> records;
};

// Keeps the records at its level or more severe: a record another thread admitted at the logger's previous
// level while the capture was being set up reaches this channel too, and is not the capture's.
//
// A Poco logger calls its channel through a plain pointer, so another thread may still be inside log()
// when the capture hands the logger its old channel back. A channel is therefore never freed: at the end
// of its capture it lets go of the records and is kept (small and empty) until the process ends.
class LogCapture::Channel : public Poco::Channel
{
public:
    Channel(std::shared_ptr<State> state, LogLevel level) : m_state(std::move(state)), m_level(level) {}
    void log(const Poco::Message& message) override
    {
        if (message.getPriority() > static_cast<int>(m_level))
            return;
        std::lock_guard<std::mutex> detach(m_detachMutex);
        if (!m_state)
            return;
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->records.push_back({static_cast<LogLevel>(message.getPriority()), message.getText()});
    }
    void Detach()
    {
        std::lock_guard<std::mutex> detach(m_detachMutex);
        m_state.reset();
    }

private:
    std::mutex m_detachMutex;
    std::shared_ptr<State> m_state;
    const LogLevel m_level;
};

namespace
{
// The channels of ended captures (see LogCapture::Channel); reachable for as long as the process runs.
void Retire(Poco::AutoPtr<Poco::Channel> channel)
{
    static auto* mutex = new std::mutex();
    static auto* retired = new std::vector<Poco::AutoPtr<Poco::Channel>>();
    std::lock_guard<std::mutex> lock(*mutex);
    retired->push_back(std::move(channel));
}
} // namespace

void PrintTo(const LogRecord& record, std::ostream* os)
{
    *os << "{" << static_cast<int>(record.level) << ", \"" << record.text << "\"}";
}

LogCapture::LogCapture(const std::string& name, LogLevel level)
    // Logger builds the back end first, which hands its channel to the root logger when it starts: the
    // capture's channel set below stays.
    : m_logger(name), m_state(std::make_shared<State>()), m_channel(new Channel(m_state, level))
{
    Poco::Logger& logger = m_logger.GetPocoLogger();
    m_previousChannel = logger.getChannel();
    m_previousLevel = logger.getLevel();
    logger.setChannel(m_channel);
    logger.setLevel(static_cast<int>(level));
}

LogCapture::~LogCapture()
{
    std::vector<std::string> names;
    Poco::Logger::names(names);
    for (const auto& name : names)
    {
        Poco::Logger& logger = Poco::Logger::get(name);
        if (logger.getChannel().get() == m_channel.get())
        {
            logger.setChannel(m_previousChannel);
            logger.setLevel(m_previousLevel);
        }
    }
    m_logger.GetPocoLogger().setChannel(m_previousChannel);
    m_logger.GetPocoLogger().setLevel(m_previousLevel);
    static_cast<Channel*>(m_channel.get())->Detach();
    Retire(std::move(m_channel));
}

std::vector<LogRecord> LogCapture::Records() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->records;
}

std::vector<std::string> LogCapture::Texts() const
{
    std::vector<std::string> texts;
    for (const auto& record : Records())
        texts.push_back(record.text);
    return texts;
}

size_t LogCapture::Count(const std::string& fragment) const
{
    size_t n = 0;
    for (const auto& record : Records())
        n += record.text.find(fragment) != std::string::npos ? 1 : 0;
    return n;
}

size_t LogCapture::Count(const std::string& fragment, LogLevel level) const
{
    size_t n = 0;
    for (const auto& record : Records())
        n += record.level == level && record.text.find(fragment) != std::string::npos ? 1 : 0;
    return n;
}

std::string LogCapture::All() const
{
    std::string all;
    for (const auto& record : Records())
        all += record.text + "\n";
    return all;
}

void LogCapture::Clear()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->records.clear();
}
