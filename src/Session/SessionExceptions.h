#pragma once
// Errors of the hub session's lowest layer: the SCRAM login and the HTTPS exchanges with the account web
// service. The service proxies above raise them too (through Service/ServiceExceptions.h).

#include "Common/Exception/CommonExceptions.h"

// A SCRAM challenge or record the client refuses: "Unacceptable iterations." or "Unacceptable nonce.".
VELOR_DECLARE_EXCEPTION(ScramException, std::runtime_error);
// A call that did not finish in its time.
VELOR_DECLARE_EXCEPTION(TimeoutException, std::runtime_error);
