#include "Common/Exception/Exception.h"

#include <algorithm>
#include <cctype>
#include <cstring>

void ExceptionDetails::CopyDetailsFrom(const ExceptionDetails& other)
{
    m_typeName = other.m_typeName;
    m_function = other.m_function;
    m_file = other.m_file;
    m_line = other.m_line;
    m_arguments = other.m_arguments;
}

void ExceptionDetails::SetOrigin(std::string typeName, const char* function, const char* file, int line)
{
    m_typeName = std::move(typeName);
    m_function = function;
    m_file = file;
    m_line = line;
}

void ExceptionDetails::Render()
{
    const char* inner = InnerMessage();
    m_shortText = FormatDetails(inner, Short);
    m_detailedText = FormatDetails(inner, Detailed);
}

std::string ExceptionDetails::FormatDetails(const char* what, Level level) const
{
    if (!m_function || !m_file)
        return {};
    std::string text;
    text.reserve(256);
    if (what == nullptr)
        what = "";
    if (level == Detailed)
    {
        text.append("Exception in ").append(m_file).append(":").append(std::to_string(m_line)).append("\n");
        text.append("Function: ").append(m_function).append("\n");
        text.append("Type: ").append(m_typeName).append("\n");
        text.append("What: ").append(what).append("\n");
    }
    else
    {
        text.append(what).append("\n");
    }
    if (!m_arguments.empty())
    {
        text.append("Additional arguments: ");
        for (size_t i = 0; i < m_arguments.size(); ++i)
        {
            if (i)
                text.append(", ");
            text.append(m_arguments[i]);
        }
        text.append("\n");
    }
    return text;
}

std::string GetExceptionMessage(const std::exception_ptr& error, const std::string& prefix,
                                ExceptionDetails::Level level)
{
    try
    {
        std::rethrow_exception(error);
    }
    catch (const ExceptionWrapperBase& e)
    {
        return prefix + (level == ExceptionDetails::Detailed ? e.DetailedWhat() : e.InnerWhat());
    }
    catch (const std::exception& e)
    {
        return prefix + e.what();
    }
    catch (const std::string& s)
    {
        return prefix + s;
    }
    catch (...)
    {
        return prefix + "unknown type";
    }
}

std::exception_ptr CurrentExceptionFix(const std::exception&)
{
    if (auto current = std::current_exception())
        return current;
    try
    {
        throw std::exception();
    }
    catch (...)
    {
        return std::current_exception();
    }
}

std::ostream& operator<<(std::ostream& os, const std::exception& e)
{
    return os << e.what();
}

namespace
{
// Headers that carry credentials: their values never reach an error text or a log.
bool IsSecretHeader(const std::string& name)
{
    static const char* const secret[] = {"authorization", "cookie", "set-cookie", "proxy-authorization"};
    for (const char* s : secret)
        if (name.size() == std::strlen(s) &&
            std::equal(name.begin(), name.end(), s,
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
            return true;
    return false;
}
} // namespace

std::string HttpErrorDetails::ToWhat() const
{
    std::string text;
    text.append("HTTP failure:\n");
    text.append("    Request:\n");
    text.append("        URL: ").append(url).append("\n");
    text.append("        Method: ").append(method).append("\n");
    text.append("    Response:\n");
    text.append("        Code: ").append(std::to_string(statusCode)).append("\n");
    text.append("        Headers: ");
    for (const auto& h : headers)
        text.append(h.name).append(":").append(IsSecretHeader(h.name) ? "<redacted>" : h.value).append(";");
    text.append("\n");
    text.append("        Body: ");
    if (body.size() <= MAX_BODY_IN_TEXT)
        text.append(body);
    else
        text.append(body, 0, MAX_BODY_IN_TEXT).append("... (").append(std::to_string(body.size())).append(" bytes)");
    return text;
}
