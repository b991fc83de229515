// The "debug" REST handler: the control surface of debug points, conditions and events.
//
//   GET  info | points | actions | events | conditions      JSON answers, indent 4, sorted members
//   PUT  arm (point, action, times=0, step=1) | disarm (point) | trigger (event)
//        | set (condition, timesToOccur) | reset (condition)
//
// Parameter names are compared exactly (case matters). Other paths and verbs: not implemented.
#pragma once

#include "DevSupport/DebugPointControl.h"
#include "Rest/HttpHandler.h"

#include <memory>

class DebugRest : public HttpHandler
{
public:
    explicit DebugRest(const std::shared_ptr<DebugPointControl>& control);

    void HttpGet(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                 std::istream* in, std::ostream* out) override;
    void HttpPut(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                 std::istream* in, std::ostream* out) override;

private:
    std::shared_ptr<DebugPointControl> m_control;
};
