#include "Common/Logger/Logger.h"

#include "Common/Logger/Logging.h"
#include "Common/Utils/Singleton.h"

namespace
{
Poco::Logger& BindLogger(const std::string& name)
{
    // Building the back end first makes sure the root logger already carries the async channel, so the
    // new logger inherits it.
    Singleton<Logging>::Instance();
    return Poco::Logger::get(name);
}

void WarnForbiddenCharacter(const Logger& logger)
{
    if (logger.GetName().find(Logger::FORBIDDEN_LOGGER_NAME_CHARACTER) != std::string::npos)
        LOG_WARNING(logger, "Logger with name '", logger.GetName(), "' contains forbidden character: '",
                    Logger::FORBIDDEN_LOGGER_NAME_CHARACTER, "'");
}
} // namespace

Logger::Logger(const std::string& name) : m_logger(&BindLogger(name))
{
    WarnForbiddenCharacter(*this);
}

Logger::Logger(const Logger& parent, const std::string& name)
    : m_logger(&BindLogger(parent.GetName().empty() ? name : parent.GetName() + "." + name))
{
    WarnForbiddenCharacter(*this);
}

void Logger::Write(LogLevel level, std::string_view text) const
{
    const auto priority = static_cast<Poco::Message::Priority>(level);
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            m_logger->log(Poco::Message(m_logger->name(), std::string(text.substr(start, end - start)), priority));
        start = end + 1;
    }
}
