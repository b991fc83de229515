// The "profile" REST handler: reports and controls the process's profilers.
//
//   GET  info                  {"enabled", "profilersCount"} (count -1 while profiling is off)
//   GET  profilers[?json]      the JSON form (GetProfilersJson) or {"text": [report lines]}
//   PUT  enable | disable | reset
//
// The one parameter ("json") is looked up without regard to case.
#pragma once

#include "Rest/HttpHandler.h"

#include <Poco/JSON/Object.h>

#include <string>

class ProfileRest : public HttpHandler
{
public:
    void HttpGet(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                 std::istream* in, std::ostream* out) override;
    void HttpPut(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                 std::istream* in, std::ostream* out) override;
};

// {"profilers": [{"name", "count", "avg", "min", "max", "sd"}, ...]} for the profilers whose names
// match `pattern`, in name order, times in the report's units; an empty object while profiling is off.
Poco::JSON::Object::Ptr GetProfilersJson(const std::string& pattern);
