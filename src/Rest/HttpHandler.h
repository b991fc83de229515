// Base class of every REST handler.
//
// Contract:
//  - Requests on one handler run one after another, each from start to end,
//    under the handler's recursive mutex (a handler may call its own entry
//    points while serving). Different handlers run in parallel.
//  - After OnUnregister every request throws InvalidStateException
//    "Calling a stopped handler"; OnUnregister waits for a request in progress.
//  - A method a subclass does not override throws NotImplementedException
//    "This operation is not implemented." (DefaultHttpHandler); subclasses call
//    DefaultHttpHandler for sub-paths they do not serve.
#pragma once

#include <mutex>

#include "Rest/HttpHandlerBase.h"

class HttpHandler : public HttpHandlerBase
{
public:
    using Method = void (HttpHandler::*)(const std::string&, const HttpHeaders&, const HttpParameters&, std::istream*,
                                         std::ostream*);

    ~HttpHandler() override = default;

    void OnGet(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters, std::istream* in,
               std::ostream* out) override;
    void OnPost(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters, std::istream* in,
                std::ostream* out) override;
    void OnPut(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters, std::istream* in,
               std::ostream* out) override;
    void OnDelete(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                  std::istream* in, std::ostream* out) override;
    void OnUnregister() override;
    void EnterStoppingStage() override {}

    // Always throws NotImplementedException "This operation is not implemented.".
    [[noreturn]] static void DefaultHttpHandler(const std::string& path, const HttpHeaders& headers,
                                                const HttpParameters& parameters, std::istream* in, std::ostream* out);

    // Overridden by handlers to serve a method; the defaults call DefaultHttpHandler.
    virtual void HttpGet(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                         std::istream* in, std::ostream* out);
    virtual void HttpPost(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                          std::istream* in, std::ostream* out);
    virtual void HttpPut(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                         std::istream* in, std::ostream* out);
    virtual void HttpDelete(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                            std::istream* in, std::ostream* out);

protected:
    // Runs `method` under the handler mutex, refusing when stopped.
    void OnRequest(Method method, const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                   std::istream* in, std::ostream* out);

private:
    std::recursive_mutex m_mutex;
    bool m_stopped = false;
};
