#pragma once
// Captures what one named logger writes, at every level, for the lifetime of the object.

#include <mutex>
#include <string>
#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>

class CapturedLog
{
public:
    explicit CapturedLog(const std::string& name) : m_logger(Poco::Logger::get(name))
    {
        m_previousLevel = m_logger.getLevel();
        m_previousChannel = m_logger.getChannel();
        m_channel = new Sink(*this);
        m_logger.setChannel(m_channel);
        m_logger.setLevel(Poco::Message::PRIO_TRACE);
    }
    ~CapturedLog()
    {
        m_logger.setChannel(m_previousChannel);
        m_logger.setLevel(m_previousLevel);
    }

    std::vector<std::string> Lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    bool Contains(const std::string& text) const
    {
        for (const auto& line : Lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::string All() const
    {
        std::string all;
        for (const auto& line : Lines())
            all += line + "\n";
        return all;
    }

private:
    class Sink : public Poco::Channel
    {
    public:
        explicit Sink(CapturedLog& owner) : m_owner(owner) {}
        void log(const Poco::Message& message) override
        {
            std::lock_guard lock(m_owner.m_mutex);
            m_owner.m_lines.push_back(message.getText());
        }

    private:
        CapturedLog& m_owner;
    };

    Poco::Logger& m_logger;
    int m_previousLevel;
    Poco::AutoPtr<Poco::Channel> m_previousChannel;
    Poco::AutoPtr<Poco::Channel> m_channel;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};
