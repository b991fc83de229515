#include "Common/Logger/CoalescingLogger.h"

#include <functional>

void ArgumentContainer::AddConcatenated(std::string&& argument)
{
    if (m_arguments.size() < MAX_ARGUMENTS)
        m_arguments.push_back(std::move(argument));
    else
        m_more = true;
}

std::string ArgumentContainer::ToString() const
{
    std::string text;
    for (size_t i = 0; i < m_arguments.size(); ++i)
    {
        if (i)
            text += ",";
        text += m_arguments[i];
    }
    if (m_more)
        text += ",...";
    return text;
}

std::ostream& operator<<(std::ostream& out, const ArgumentContainer& arguments)
{
    return out << arguments.ToString();
}

size_t CoalescingLogger::MessageHash::operator()(const Message& m) const
{
    return std::hash<std::string>()(std::to_string(static_cast<int>(m.level)) + m.text);
}

CoalescingLogger::CoalescingLogger(const Logger* logger, std::chrono::milliseconds interval)
    : m_logger(logger), m_interval(interval)
{
    m_pending.max_load_factor(1.0f);
    m_thread = std::thread([this] { Run(); });
}

CoalescingLogger::~CoalescingLogger()
{
    Stop();
}

void CoalescingLogger::Stop()
{
    m_stopEvent.Set();
    if (m_thread.joinable())
        m_thread.join();
}

void CoalescingLogger::BufferLogMessage(Message&& key, std::string&& argumentText)
{
    std::lock_guard<std::mutex> lock(m_mapLock);
    if (m_closed)
    {
        // The final flush has run: nothing would ever summarise this message, so write it now.
        m_logger->LogUnconditional(key.level, key.text, " ", argumentText);
        return;
    }
    auto it = m_pending.find(key);
    if (it == m_pending.end())
    {
        m_logger->LogUnconditional(key.level, key.text, " ", argumentText);
        it = m_pending.emplace(std::move(key), Arguments{}).first;
    }
    it->second.arguments.AddConcatenated(std::move(argumentText));
    ++it->second.count;
}

void CoalescingLogger::CoalesceAndFlush()
{
    std::unordered_map<Message, Arguments, MessageHash> taken;
    taken.max_load_factor(1.0f);
    {
        std::lock_guard<std::mutex> lock(m_mapLock);
        taken.swap(m_pending);
    }
    for (const auto& [message, arguments] : taken)
        if (arguments.count > 1)
            m_logger->LogUnconditional(message.level, message.text, " (arguments: ", arguments.arguments.ToString(),
                                       ") [occurred ", arguments.count, " times]");
}

void CoalescingLogger::Run()
{
    for (;;)
    {
        const bool stopping = m_stopEvent.WaitFor(m_interval);
        if (stopping)
        {
            {
                std::lock_guard<std::mutex> lock(m_mapLock);
                m_closed = true;
            }
            // Everything buffered before closing is in the map now; summarise it.
            CoalesceAndFlush();
            return;
        }
        CoalesceAndFlush();
    }
}
