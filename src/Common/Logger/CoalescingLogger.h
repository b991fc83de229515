// CoalescingLogger: merges bursts of repeated severe messages.
//
// The first occurrence of a (text, level) pair is logged at once; later ones within the flush interval
// are counted, and at the end of the interval one summary line gives the arguments of the first five
// occurrences and their count:
//     <text> (arguments: a,b,c,d,e,...) [occurred 7 times]
// Messages at notice and below are never coalesced. A thread of its own flushes the summaries.
//
// The destructor flushes once more before it returns. Messages logged after that final flush (by a
// caller racing with the destructor) are written at once instead of being dropped.
//
// Thread-safety: Log may be called from any thread. The owner keeps the target Logger alive for the
// coalescing logger's whole life.
#pragma once

#include "Common/Logger/Logger.h"
#include "Common/Logger/SynchronizationEvent.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// The arguments collected for one coalesced message: at most five, and whether more arrived.
class ArgumentContainer
{
public:
    static constexpr size_t MAX_ARGUMENTS = 5;

    void AddConcatenated(std::string&& argument);
    // The arguments joined by ","; ",..." follows when more arrived. Empty without arguments.
    std::string ToString() const;

private:
    std::vector<std::string> m_arguments;
    bool m_more = false;
};

std::ostream& operator<<(std::ostream& out, const ArgumentContainer& arguments);

namespace ArgsHelper
{
template <class... Args> std::string Serialize(const Args&... args)
{
    std::ostringstream os;
    (os << ... << args);
    return std::move(os).str();
}
} // namespace ArgsHelper

class CoalescingLogger
{
public:
    struct Message
    {
        std::string text;
        LogLevel level;
        bool operator==(const Message& other) const { return text == other.text && level == other.level; }
    };

    struct MessageHash
    {
        size_t operator()(const Message& m) const;
    };

    struct Arguments
    {
        ArgumentContainer arguments;
        uint32_t count = 0;
    };

    CoalescingLogger(const Logger* logger, std::chrono::milliseconds interval);
    virtual ~CoalescingLogger();

    // Stops the flush thread after a final flush; the destructor calls it. Later messages are
    // written at once. Idempotent; not to be called from two threads at once.
    void Stop();
    CoalescingLogger(const CoalescingLogger&) = delete;
    CoalescingLogger& operator=(const CoalescingLogger&) = delete;

    template <class... Args> void Log(LogLevel level, const std::string& text, const Args&... args)
    {
        if (!m_logger->IsEnabled(level))
            return;
        if (!ShouldCoalesceMessage(level))
        {
            m_logger->LogUnconditional(level, text, " ", args...);
            return;
        }
        BufferLogMessage(Message{text, level}, ArgsHelper::Serialize(args...));
    }

    // Fatal, critical, error and warning (and 0) are coalesced.
    static bool ShouldCoalesceMessage(LogLevel level)
    {
        return static_cast<int>(level) < static_cast<int>(LogLevel::Notice);
    }

    void BufferLogMessage(Message&& key, std::string&& argumentText);

    // Writes the summaries of the pending messages (those that occurred more than once).
    virtual void CoalesceAndFlush();

private:
    void Run();

    std::unordered_map<Message, Arguments, MessageHash> m_pending;
    const Logger* m_logger;
    std::chrono::milliseconds m_interval;
    std::thread m_thread;
    SynchronizationEvent m_stopEvent;
    std::mutex m_mapLock;
    // Set under the map lock by the final flush; afterwards messages are written at once.
    bool m_closed = false;
};
