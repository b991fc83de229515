#pragma once
// AwsLogger: the log sink of the S3 client layer. Its messages carry the layer's own levels (Off to Trace)
// and go to the logger "AWS" of the system, whose level also sets how verbose the layer is:
//
//   "AWS" logger level       layer level (GetLogLevel)     layer level of a message   written at
//   0 disabled               Off                           Off                        -
//   1..6                     Fatal                         Fatal                      1 fatal
//   7 debug                  Warn                          Error, Warn                7 debug
//   8 trace                  Trace                         Info, Debug, Trace         8 trace
//                                                          anything above Trace       1 fatal
//
// So the layer's errors and warnings show only in debug output, never as the system's errors. A line is
// the calling thread's id, " | " and the message; the tag is not written. Thread-safe; no secret may be
// handed to it (callers log methods, paths and statuses, never headers or query strings).

#include <cstdint>
#include <string>

#include "Common/Logger/Logger.h"

namespace S3
{
enum class AwsLogLevel : int
{
    Off = 0,
    Fatal = 1,
    Error = 2,
    Warn = 3,
    Info = 4,
    Debug = 5,
    Trace = 6,
};

class AwsLogger
{
public:
    static constexpr const char* LOGGER_NAME = "AWS";

    AwsLogger() : m_logger(LOGGER_NAME) {}

    AwsLogLevel GetLogLevel() const;
    // The printf-style entry of the interface: does nothing.
    void Log(AwsLogLevel, const char*, const char*, ...) const {}
    void LogStream(AwsLogLevel level, const char* tag, const std::string& message) const;
    void Flush() const {}

    static AwsLogLevel ToAwsLogLevel(int systemLevel);
    static LogLevel ToSystemLevel(AwsLogLevel level);

    // The sink of the layer while the S3 client layer runs (AwsSdkManager).
    static const AwsLogger& Instance();

private:
    Logger m_logger;
};
} // namespace S3
