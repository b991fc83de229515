// Switching the debug-point facility on. The "debug" and "profile" REST handlers over it are built by
// DevSupport/Rest/DebugHandlers.h, above the REST layer.
#pragma once

// Sets DebugPointManager::enabled, builds the manager and logs "Debug manager is enabled!" at warning
// through the root logger. A second call does nothing.
void InitDebugPoints();
