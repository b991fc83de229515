#include "Common/Logger/LoggersConfiguration.h"

#include "Common/Encoding/Utf8.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Logger/Logging.h"
#include "Common/Utils/Singleton.h"

#include <algorithm>
#include <map>
#include <mutex>

#include <Poco/Exception.h>
#include <Poco/Logger.h>
#include <Poco/Util/LayeredConfiguration.h>

namespace
{
std::mutex g_hooksMutex;
std::map<std::string, LoggersConfiguration::LevelHook>& Hooks()
{
    static std::map<std::string, LoggersConfiguration::LevelHook> hooks;
    return hooks;
}

LoggersConfiguration::LevelHook FindHook(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    auto it = Hooks().find(name);
    return it == Hooks().end() ? LoggersConfiguration::LevelHook() : it->second;
}

const char* const LOG_FORMAT_KEY = "logFormat";
const char* const LOG_LEVEL_KEY = "logLevel";
const char* const LOGGER_VIEW = "logger";

// Sets `level` on the logger `name` and on every existing logger below it in the dotted hierarchy.
void SetLevelWithDescendants(const std::string& name, int level)
{
    if (name.empty())
    {
        std::vector<std::string> names;
        Poco::Logger::names(names);
        for (const auto& n : names)
            Poco::Logger::get(n).setLevel(level);
        return;
    }
    Poco::Logger::setLevel(name, level);
}
} // namespace

LoggersConfiguration::LoggersConfiguration(Poco::Util::LayeredConfiguration* configuration,
                                           std::vector<std::string> managedLoggers, const Logger* reportingLogger,
                                           std::function<void(std::string)> onRootLevelChange)
    : m_logger(reportingLogger), m_managedLoggers(std::move(managedLoggers)),
      m_onRootLevelChange(std::move(onRootLevelChange)), m_configuration(configuration),
      m_loggerView(configuration->createView(LOGGER_VIEW))
{
}

LoggersConfiguration::~LoggersConfiguration() = default;

std::string LoggersConfiguration::EncodeLoggerName(const std::string& name)
{
    std::string key = name;
    std::replace(key.begin(), key.end(), '.', '/');
    return key;
}

std::string LoggersConfiguration::DecodeLoggerName(const std::string& key)
{
    std::string name = key;
    std::replace(name.begin(), name.end(), '/', '.');
    return name;
}

LogLevel LoggersConfiguration::ParseLogLevel(const std::string& level) const
{
    const int number = Logging::ParseLevel(ToLower(level));
    if (number >= 0 && number <= 8)
        return static_cast<LogLevel>(number);
    LOG_ERROR(*m_logger, "Invalid log level: ", level);
    VELOR_THROW(InvalidArgumentException(), level);
}

void LoggersConfiguration::SetUpLogging()
{
    SetLogFormat(m_configuration->getString(LOG_FORMAT_KEY, "detailed"));
    SetLogLevel(m_configuration->getString(LOG_LEVEL_KEY, "info"), "", false);
    Poco::Util::AbstractConfiguration::Keys keys;
    m_loggerView->keys(keys);
    for (const auto& key : keys)
        LoadLoggerConfigGuarded(key);
}

void LoggersConfiguration::SetLogFormat(const std::string& format)
{
    // "default" is stored like any other choice: removing the key would bring back the read-back default,
    // "detailed", at the next start, so the line format would change across a restart.
    const std::string stored = m_configuration->getString(LOG_FORMAT_KEY, "detailed");
    if (format != stored)
        m_configuration->setString(LOG_FORMAT_KEY, format);
    LOG_DEBUG(*m_logger, "Setting log format to: ", format);
    Singleton<Logging>::Instance().DoSetFormat(format);
}

void LoggersConfiguration::RegisterLevelHook(const std::string& name, LevelHook hook)
{
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    if (hook)
        Hooks()[name] = std::move(hook);
    else
        Hooks().erase(name);
}

bool LoggersConfiguration::SetLogLevel(const std::string& level, const std::string& name, bool descendants)
{
    const LogLevel parsed = ParseLogLevel(level);
    if (LevelHook hook = FindHook(name))
    {
        hook(parsed);
        return true;
    }
    const bool existed = name.empty() || Poco::Logger::has(name) != nullptr;
    Logger logger(name);
    UpdateLogLevelConfig(level, name, descendants);
    SetLevelWithDescendants(name, static_cast<int>(parsed));
    LOG_NOTICE(*m_logger, "'", name.empty() ? std::string("root") : name, "' log level set to: ", level, " (",
               static_cast<int>(parsed), ")");
    if (name.empty())
        for (const auto& managed : m_managedLoggers)
            if (Poco::Logger::has(managed))
                Poco::Logger::setLevel(managed, static_cast<int>(LogLevel::Info));
    return existed;
}

void LoggersConfiguration::UpdateLogLevelConfig(const std::string& level, const std::string& name, bool descendants)
{
    const std::string key = EncodeLoggerName(name);
    if (name.empty())
    {
        if (m_configuration->getString(LOG_LEVEL_KEY, "") != level)
        {
            m_configuration->setString(LOG_LEVEL_KEY, level);
            m_onRootLevelChange(level);
        }
    }
    else if (m_loggerView->getString(key, "") != level)
        m_loggerView->setString(key, level);

    if (!descendants)
        return;
    Poco::Util::AbstractConfiguration::Keys keys;
    m_loggerView->keys(keys);
    const std::string prefix = key + "/";
    for (const auto& k : keys)
        if (name.empty() || (k.size() > prefix.size() && k.compare(0, prefix.size(), prefix) == 0))
            m_loggerView->remove(k);
}

void LoggersConfiguration::LoadLoggerConfig(const std::string& key)
{
    const std::string level = m_loggerView->getString(key, "");
    ParseLogLevel(level);
    SetLogLevel(level, DecodeLoggerName(key), false);
}

void LoggersConfiguration::LoadLoggerConfigGuarded(const std::string& key)
{
    try
    {
        LoadLoggerConfig(key);
        return;
    }
    catch (const Poco::Exception& e)
    {
        LOG_ERROR(*m_logger, "Failed to load configuration for key '", key, "': ", e.displayText());
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(*m_logger, "Failed to load configuration for key '", key, "': ", e.what());
    }
    m_loggerView->remove(key);
    LOG_NOTICE(*m_logger, "Successfully removed bad configuration for logger: ", key);
}
