// The interface under which a REST service holds its handlers (through shared
// pointers). The service calls the entry points; HttpHandler implements them.
#pragma once

#include <iosfwd>
#include <string>

#include "Rest/HttpTypes.h"

class HttpHandlerBase
{
public:
    virtual ~HttpHandlerBase() = default;

    // Entry points of the REST service, one per method. `path` is the request
    // path below the handler's route; the answer body goes to `out`. Failures
    // are thrown and turned into the HTTP answer by the service.
    virtual void OnGet(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                       std::istream* in, std::ostream* out) = 0;
    virtual void OnPost(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                        std::istream* in, std::ostream* out) = 0;
    virtual void OnPut(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                       std::istream* in, std::ostream* out) = 0;
    virtual void OnDelete(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                          std::istream* in, std::ostream* out) = 0;

    // The handler's route was unregistered: it refuses every later request.
    virtual void OnUnregister() = 0;
    // The process begins to stop.
    virtual void EnterStoppingStage() = 0;
};
