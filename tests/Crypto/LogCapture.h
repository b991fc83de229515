#pragma once
// Records what one named logger writes, for tests of logged decisions.

#include <mutex>
#include <string>
#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>

namespace CryptoTest
{

class RecordingChannel : public Poco::Channel
{
public:
    struct Line
    {
        int level;
        std::string text;
    };
    void log(const Poco::Message& message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back({static_cast<int>(message.getPriority()), message.getText()});
    }
    std::vector<Line> Lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
};

class LogCapture
{
public:
    explicit LogCapture(const std::string& loggerName, int level = Poco::Message::PRIO_TRACE)
        : m_logger(Poco::Logger::get(loggerName)), m_channel(new RecordingChannel)
    {
        m_logger.setChannel(m_channel);
        m_logger.setLevel(level);
    }
    ~LogCapture() { m_logger.setChannel(nullptr); }

    std::vector<RecordingChannel::Line> Lines() const { return m_channel->Lines(); }
    void Clear() { m_channel->Clear(); }
    size_t Count(const std::string& fragment) const
    {
        size_t n = 0;
        for (const auto& line : Lines())
        {
            n += line.text.find(fragment) != std::string::npos ? 1 : 0;
        }
        return n;
    }

private:
    Poco::Logger& m_logger;
    Poco::AutoPtr<RecordingChannel> m_channel;
};

} // namespace CryptoTest
