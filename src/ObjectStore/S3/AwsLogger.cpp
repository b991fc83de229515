#include "ObjectStore/S3/AwsLogger.h"

#include <sstream>
#include <thread>

namespace S3
{
AwsLogLevel AwsLogger::ToAwsLogLevel(int systemLevel)
{
    if (systemLevel <= 0)
        return AwsLogLevel::Off;
    if (systemLevel == static_cast<int>(LogLevel::Debug))
        return AwsLogLevel::Warn;
    if (systemLevel >= static_cast<int>(LogLevel::Trace))
        return AwsLogLevel::Trace;
    return AwsLogLevel::Fatal;
}

LogLevel AwsLogger::ToSystemLevel(AwsLogLevel level)
{
    switch (level)
    {
    case AwsLogLevel::Off:
        return LogLevel::Disabled;
    case AwsLogLevel::Fatal:
        return LogLevel::Fatal;
    case AwsLogLevel::Error:
    case AwsLogLevel::Warn:
        return LogLevel::Debug;
    case AwsLogLevel::Info:
    case AwsLogLevel::Debug:
    case AwsLogLevel::Trace:
        return LogLevel::Trace;
    }
    return LogLevel::Fatal;
}

AwsLogLevel AwsLogger::GetLogLevel() const
{
    return ToAwsLogLevel(m_logger.GetPocoLogger().getLevel());
}

void AwsLogger::LogStream(AwsLogLevel level, const char*, const std::string& message) const
{
    if (static_cast<int>(GetLogLevel()) < static_cast<int>(level))
        return;
    const LogLevel systemLevel = ToSystemLevel(level);
    if (systemLevel == LogLevel::Disabled || !m_logger.IsEnabled(systemLevel))
        return;
    std::ostringstream thread;
    thread << std::this_thread::get_id();
    m_logger.LogUnconditional(systemLevel, thread.str(), " | ", message);
}

const AwsLogger& AwsLogger::Instance()
{
    static const AwsLogger logger;
    return logger;
}
} // namespace S3
