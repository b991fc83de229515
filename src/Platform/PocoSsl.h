// The process-wide default TLS client context of the networking library.
//
// InitializePocoSsl builds it once per process (later calls return at once; a call that throws leaves it
// to a later call): a TLS client context (TLS 1.0 and newer) that verifies the server's certificate and
// host name, depth 9, trusting exactly the certificates of loadCACertificates, and installs it as the
// library's default client context. Thread-safe.
#pragma once

#include <string>

#include <Poco/AutoPtr.h>

namespace Poco::Net
{
class Context;
}

void InitializePocoSsl();

// A new client context with the settings above, trusting the given sources (for tests and tools).
Poco::AutoPtr<Poco::Net::Context> MakeClientContext(const std::string& anchorBundle, const std::string& extraBundle);
