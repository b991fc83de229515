#include "Rest/HttpHandler.h"

#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"

void HttpHandler::OnGet(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                        std::istream* in, std::ostream* out)
{
    OnRequest(&HttpHandler::HttpGet, path, headers, parameters, in, out);
}

void HttpHandler::OnPost(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                         std::istream* in, std::ostream* out)
{
    OnRequest(&HttpHandler::HttpPost, path, headers, parameters, in, out);
}

void HttpHandler::OnPut(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                        std::istream* in, std::ostream* out)
{
    OnRequest(&HttpHandler::HttpPut, path, headers, parameters, in, out);
}

void HttpHandler::OnDelete(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                           std::istream* in, std::ostream* out)
{
    OnRequest(&HttpHandler::HttpDelete, path, headers, parameters, in, out);
}

void HttpHandler::OnUnregister()
{
    // Taking the mutex lets a request in progress finish first.
    std::lock_guard lock(m_mutex);
    m_stopped = true;
}

void HttpHandler::OnRequest(Method method, const std::string& path, const HttpHeaders& headers,
                            const HttpParameters& parameters, std::istream* in, std::ostream* out)
{
    std::lock_guard lock(m_mutex);
    if (m_stopped)
        VELOR_THROW(InvalidStateException("Calling a stopped handler"));
    (this->*method)(path, headers, parameters, in, out);
}

void HttpHandler::DefaultHttpHandler(const std::string&, const HttpHeaders&, const HttpParameters&, std::istream*,
                                     std::ostream*)
{
    VELOR_THROW(NotImplementedException("This operation is not implemented."));
}

void HttpHandler::HttpGet(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                          std::istream* in, std::ostream* out)
{
    DefaultHttpHandler(path, headers, parameters, in, out);
}

void HttpHandler::HttpPost(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                           std::istream* in, std::ostream* out)
{
    DefaultHttpHandler(path, headers, parameters, in, out);
}

void HttpHandler::HttpPut(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                          std::istream* in, std::ostream* out)
{
    DefaultHttpHandler(path, headers, parameters, in, out);
}

void HttpHandler::HttpDelete(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                             std::istream* in, std::ostream* out)
{
    DefaultHttpHandler(path, headers, parameters, in, out);
}
