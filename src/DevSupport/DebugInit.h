// Switching the debug-point facility on, and the two diagnostic REST handlers.
#pragma once

#include <memory>

class HttpHandlerBase;

// Sets DebugPointManager::enabled, builds the manager and logs "Debug manager is enabled!" at warning
// through the root logger. A second call does nothing.
void InitDebugPoints();

// A new "debug" handler over the manager's control; empty while debug points are not enabled.
std::shared_ptr<HttpHandlerBase> GetDebugPointsHttpHandler();

// A new "profile" handler, whether or not profiling is enabled.
std::shared_ptr<HttpHandlerBase> GetProfilingHttpHandler();
