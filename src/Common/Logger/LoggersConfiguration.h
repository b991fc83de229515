// LoggersConfiguration: connects the logging back end to the process's layered configuration.
//
// At start (SetUpLogging) it applies the stored line format, the root level and the stored per-logger
// levels; at run time it changes the format or a logger's level on request, applies the change at
// once and records it in the configuration so that it survives a restart. Unreadable per-logger
// entries are logged and removed.
//
// Keys: "logFormat" ("default", "detailed" or a pattern; read with the default "detailed"),
// "logLevel" (the root level name; default "info"), and "logger.<name>" with every "." of the
// logger's name written as "/" (logger a.b.c is stored under logger.a/b/c). A name with a level hook
// (RegisterLevelHook; the object store registers "Azure", the Azure storage client's level) goes to its
// hook and is neither applied to a logger nor stored.
//
// SetLogFormat stores every choice that differs from what is stored, "default" included, so the format
// chosen at run time is also the one of the next start (a missing key still reads as "detailed").
//
// Not thread-safe: the owner serialises calls (the daemon calls it under its own mutex). The
// configuration is changed in memory only; its owner persists it.
#pragma once

#include "Common/Logger/Logger.h"

#include <functional>
#include <string>
#include <vector>

#include <Poco/AutoPtr.h>

namespace Poco::Util
{
class AbstractConfiguration;
class LayeredConfiguration;
} // namespace Poco::Util

class LoggersConfiguration
{
public:
    // Receives the parsed level given for a hooked name.
    using LevelHook = std::function<void(LogLevel)>;
    // Process-wide and thread-safe; a later hook of the same name replaces the earlier one, an empty hook
    // removes it. Areas above the logging back end register theirs when their library is initialised.
    static void RegisterLevelHook(const std::string& name, LevelHook hook);

    LoggersConfiguration(Poco::Util::LayeredConfiguration* configuration, std::vector<std::string> managedLoggers,
                         const Logger* reportingLogger, std::function<void(std::string)> onRootLevelChange);
    ~LoggersConfiguration();

    void SetUpLogging();
    void SetLogFormat(const std::string& format);
    // Returns true when a logger of that name existed before the call (always for a hooked name).
    bool SetLogLevel(const std::string& level, const std::string& name, bool descendants);
    // Case-insensitive; logs "Invalid log level: <text>" and throws InvalidArgumentException otherwise.
    LogLevel ParseLogLevel(const std::string& level) const;
    void LoadLoggerConfigGuarded(const std::string& key);
    void LoadLoggerConfig(const std::string& key);
    void UpdateLogLevelConfig(const std::string& level, const std::string& name, bool descendants);

    static std::string EncodeLoggerName(const std::string& name);
    static std::string DecodeLoggerName(const std::string& key);

private:
    const Logger* m_logger;
    std::vector<std::string> m_managedLoggers;
    std::function<void(std::string)> m_onRootLevelChange;
    Poco::Util::LayeredConfiguration* m_configuration;
    Poco::AutoPtr<Poco::Util::AbstractConfiguration> m_loggerView;
};
