#pragma once
// Named loggers over the process-wide logging back end.
//
// A Logger is a cheap, copyable handle on the back end's logger of the same name (dotted path; "a.b" is a
// child of "a"). Call sites test the level before they build a message, so a disabled call costs a branch:
//     LOG_INFO(m_logger, "Opened ", path, " in ", ms, " ms");
// Arguments are streamed with their ordinary stream output and no separator. A carriage return or line
// feed inside the text ends the record there; empty lines produce no record.
//
// Thread-safety: any thread may log through any Logger; records keep their order per thread.

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include <Poco/Logger.h>

enum class LogLevel : uint8_t
{
    Disabled = 0,
    Fatal = 1,
    Critical = 2,
    Error = 3,
    Warning = 4,
    Notice = 5,
    Info = 6,
    Debug = 7,
    Trace = 8,
};

class Logger
{
public:
    // Names are dotted paths; configuration keys write the dots as this character.
    static constexpr const char* FORBIDDEN_LOGGER_NAME_CHARACTER = "/";

    explicit Logger(const std::string& name);
    Logger(const Logger& parent, const std::string& name);

    bool IsEnabled(LogLevel level) const { return m_logger->is(static_cast<int>(level)); }

    // Writes one record at `level` without testing the level (the back end still drops it when the
    // logger's level does not admit it).
    template <class... Args> void LogUnconditional(LogLevel level, const Args&... args) const
    {
        std::ostringstream os;
        (os << ... << args);
        Write(level, std::move(os).str());
    }

    const std::string& GetName() const { return m_logger->name(); }
    Poco::Logger& GetPocoLogger() const { return *m_logger; }

private:
    friend class Logging;
    explicit Logger(Poco::Logger& logger) : m_logger(&logger) {}

    void Write(LogLevel level, std::string_view text) const;

    Poco::Logger* m_logger;
};

#define VELOR_LOG(logger, level, ...)                                                                                  \
    do                                                                                                                 \
    {                                                                                                                  \
        const ::Logger& velorLogger_ = (logger);                                                                       \
        if (velorLogger_.IsEnabled(level))                                                                             \
            velorLogger_.LogUnconditional(level, __VA_ARGS__);                                                         \
    } while (0)

#define LOG_FATAL(logger, ...) VELOR_LOG(logger, ::LogLevel::Fatal, __VA_ARGS__)
#define LOG_CRITICAL(logger, ...) VELOR_LOG(logger, ::LogLevel::Critical, __VA_ARGS__)
#define LOG_ERROR(logger, ...) VELOR_LOG(logger, ::LogLevel::Error, __VA_ARGS__)
#define LOG_WARNING(logger, ...) VELOR_LOG(logger, ::LogLevel::Warning, __VA_ARGS__)
#define LOG_NOTICE(logger, ...) VELOR_LOG(logger, ::LogLevel::Notice, __VA_ARGS__)
#define LOG_INFO(logger, ...) VELOR_LOG(logger, ::LogLevel::Info, __VA_ARGS__)
#define LOG_DEBUG(logger, ...) VELOR_LOG(logger, ::LogLevel::Debug, __VA_ARGS__)
#define LOG_TRACE(logger, ...) VELOR_LOG(logger, ::LogLevel::Trace, __VA_ARGS__)
