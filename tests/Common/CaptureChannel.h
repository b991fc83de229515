// A Poco channel that records what reaches it, for tests that check log lines synchronously:
// attach it to one logger with logger.GetPocoLogger().setChannel(channel).
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/Channel.h>
#include <Poco/Message.h>

#include "Common/Logger/Logger.h"

class CaptureChannel : public Poco::Channel
{
public:
    void log(const Poco::Message& message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.emplace_back(static_cast<LogLevel>(message.getPriority()), message.getText());
    }

    std::vector<std::pair<LogLevel, std::string>> Records() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }

    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const auto& r : Records())
            texts.push_back(r.second);
        return texts;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<LogLevel, std::string>> m_records;
};

// A logger of its own name whose records go to a fresh CaptureChannel, at the given level.
struct CapturedLogger
{
    explicit CapturedLogger(const std::string& name, LogLevel level = LogLevel::Trace)
        : logger(name), channel(new CaptureChannel)
    {
        logger.GetPocoLogger().setChannel(channel);
        logger.GetPocoLogger().setLevel(static_cast<int>(level));
    }
    Logger logger;
    Poco::AutoPtr<CaptureChannel> channel;
};
