// The two diagnostic REST handlers the daemon registers when its configuration enables debug points:
// "debug" over the debug-point manager and "profile" over the profilers.
#pragma once

#include <memory>

class HttpHandlerBase;

// A new "debug" handler over the manager's control; empty while debug points are not enabled
// (InitDebugPoints in DevSupport/DebugInit.h enables them).
std::shared_ptr<HttpHandlerBase> GetDebugPointsHttpHandler();

// A new "profile" handler, whether or not profiling is enabled.
std::shared_ptr<HttpHandlerBase> GetProfilingHttpHandler();
