// Function log lines: written at the top of a function whose calls are logged.
//
//   void HttpStore::GetObject(const std::string& key, uint64_t offset)
//   {
//       LOG_FUNCTION(m_logger, key, offset);
//       ...
//
// With debug enabled on the logger this writes "GetObject[7](key, 42) entered" and, when the scope
// ends, "GetObject[7] exited (3 ms)." or "... (3 ms) with an exception.". The name (the short name of
// the function's signature) and the call counter are function-local statics; with debug disabled the
// site costs one level test.
#pragma once

#include "Common/Logger/FunctionName.h"
#include "Common/Logger/Logger.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <sstream>
#include <string>

class FunctionLogScope
{
public:
    explicit FunctionLogScope(const Logger& logger) : m_logger(&logger) {}
    FunctionLogScope(const FunctionLogScope&) = delete;
    FunctionLogScope& operator=(const FunctionLogScope&) = delete;

    bool Active() const { return m_logger->IsEnabled(LogLevel::Debug); }

    template <class... Args> void Enter(const std::string& name, uint64_t callId, const Args&... args)
    {
        m_name = &name;
        m_callId = callId;
        std::ostringstream joined;
        bool first = true;
        ((joined << (first ? "" : ", ") << args, first = false), ...);
        m_logger->LogUnconditional(LogLevel::Debug, name, "[", callId, "](", joined.str(), ") entered");
        m_exceptions = std::uncaught_exceptions();
        m_start = std::chrono::steady_clock::now();
    }

    ~FunctionLogScope()
    {
        if (!m_name || !m_logger->IsEnabled(LogLevel::Debug))
            return;
        const auto ms =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_start).count() /
            1'000'000;
        const bool byException = std::uncaught_exceptions() > m_exceptions;
        m_logger->LogUnconditional(LogLevel::Debug, *m_name, "[", m_callId, "] exited (", ms, " ms)",
                                   byException ? " with an exception." : ".");
    }

private:
    const Logger* m_logger;
    const std::string* m_name = nullptr;
    uint64_t m_callId = 0;
    int m_exceptions = 0;
    std::chrono::steady_clock::time_point m_start{};
};

#define VELOR_FNLOG_CONCAT2(a, b) a##b
#define VELOR_FNLOG_CONCAT(a, b) VELOR_FNLOG_CONCAT2(a, b)

// `logger` must outlive the function's scope (a member logger, or the root logger).
#define LOG_FUNCTION(logger, ...)                                                                                      \
    ::FunctionLogScope VELOR_FNLOG_CONCAT(velorFunctionLog_, __LINE__)((logger));                                      \
    if (VELOR_FNLOG_CONCAT(velorFunctionLog_, __LINE__).Active())                                                      \
    {                                                                                                                  \
        static const std::string __logFunctionName__ =                                                                 \
            GetShortName(GetFunctionNameFromSignature(__PRETTY_FUNCTION__));                                           \
        static std::atomic<uint64_t> nextCallId{0};                                                                    \
        VELOR_FNLOG_CONCAT(velorFunctionLog_, __LINE__)                                                                \
            .Enter(__logFunctionName__, ++nextCallId __VA_OPT__(, ) __VA_ARGS__);                                      \
    }                                                                                                                  \
    do                                                                                                                 \
    {                                                                                                                  \
    } while (0)
