#pragma once
// KeyStoreFatalErrorHandler: the owner's hook for an error the engine cannot survive (a corrupted
// database page). The engine calls it with the engine's text on the thread that met the error, before it
// throws DataCorruptedException; the handler may log, mark the store for repair or throw its own
// exception, but must not call back into the store. An empty handler is skipped.

#include <functional>
#include <string>

using KeyStoreFatalErrorHandler = std::function<void(const std::string&)>;
