// The process-wide request to end the work of this process, made once.
//
// The library runs inside a host program and never ends or signals it on its
// own. A request records its reason (and whether it came from an error), logs
// "Terminating on <reason>" and hands the request to the termination handler
// that the host side installed, which stops what must stop and reports the
// reason to its caller. Without a handler the request is only recorded and
// can be read back. A stand-alone program may install a handler that calls
// PlatformUnix::RequestProcessTermination (SIGTERM) as its last resort.
//
// Only the first request that completes takes effect; when the handler throws,
// the request stays open and a later one tries again. Thread-safe.
#pragma once

#include <functional>
#include <string>

using TerminationHandler = std::function<void(const std::string& reason, bool withError)>;

void RequestTermination(const std::string& reason);
// Sets the error flag first, then requests as RequestTermination.
void RequestTerminationWithError(const std::string& reason);

// Replaces the handler; an empty handler only records. Returns the previous one.
TerminationHandler SetTerminationHandler(TerminationHandler handler);

bool IsTerminationRequested();
bool IsTerminationRequestedWithError();
// The reason of the request that took effect; "" before.
std::string GetTerminationReason();

// Forgets the request that took effect (reason and error flag too), so that an engine started again in
// the same host process can be ended again; the handler stays.
void ResetTerminationRequest();
