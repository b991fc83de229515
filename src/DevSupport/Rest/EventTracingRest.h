// The "trace" REST handler: drives the event tracers.
//
//   GET status                                  {"activeTracers", "enabled", "inactiveTracers", "maxEvents"}
//   PUT on[?tracers=all|a, b] | off | configure?maxEvents=N | dump?filename=F&tracers=T | clear
//
// Parameters are looked up by exact name; the first occurrence wins. "dump" writes only a plain file
// name inside the log directory.
#pragma once

#include "Rest/HttpHandler.h"

class EventTracingRest : public HttpHandler
{
public:
    void HttpGet(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                 std::istream* in, std::ostream* out) override;
    void HttpPut(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                 std::istream* in, std::ostream* out) override;
};
