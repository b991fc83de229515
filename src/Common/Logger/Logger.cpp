#include "Common/Logger/Logger.h"

#include "Common/Logger/Logging.h"
#include "Common/Utils/Singleton.h"

namespace
{
// Binds to the logger of that name; `created` tells whether this call created it.
Poco::Logger& BindLogger(const std::string& name, bool& created)
{
    // Building the back end first makes sure the root logger already carries the async channel, so the
    // new logger inherits it.
    Singleton<Logging>::Instance();
    created = !name.empty() && !Poco::Logger::has(name);
    return Poco::Logger::get(name);
}

// Only a newly created logger warns, on itself.
void WarnForbiddenCharacter(const Logger& logger, bool created)
{
    if (created && logger.GetName().find(Logger::FORBIDDEN_LOGGER_NAME_CHARACTER) != std::string::npos)
        LOG_WARNING(logger, "Logger with name '", logger.GetName(), "' contains forbidden character: '",
                    Logger::FORBIDDEN_LOGGER_NAME_CHARACTER, "'");
}
} // namespace

Logger::Logger(const std::string& name)
{
    bool created = false;
    m_logger = &BindLogger(name, created);
    WarnForbiddenCharacter(*this, created);
}

Logger::Logger(const Logger& parent, const std::string& name)
{
    bool created = false;
    m_logger = &BindLogger(parent.GetName().empty() ? name : parent.GetName() + "." + name, created);
    WarnForbiddenCharacter(*this, created);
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
