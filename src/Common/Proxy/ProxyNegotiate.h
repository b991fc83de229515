// What the tunnel and HTTPS code needs when a proxy asks for authentication.
#pragma once

#include <memory>
#include <string>

namespace Poco::Net
{
class HTTPResponse;
}

namespace Proxy
{

extern const std::string PROXY_AUTHENTICATE_HEADER; // "Proxy-Authenticate"
extern const std::string NEGOTIATE_SCHEME;          // "Negotiate"
extern const std::string HTTP_HEADERS_END;          // "\r\n\r\n"

// A provider of Negotiate tokens for proxy authentication. This platform has none.
class NegotiateAuthProviderBase
{
public:
    virtual ~NegotiateAuthProviderBase() = default;
    // The token to send for the service principal "HTTP/<proxy name>", given the proxy's challenge
    // (empty for the first round).
    virtual std::string GetToken(const std::string& servicePrincipal, const std::string& challenge) = 0;
};

// Returns when a 407 answer offers Negotiate (a "Proxy-Authenticate" header, name in any case, whose value
// contains "Negotiate" in any case); otherwise throws Poco::Net::HTTPException (code 0)
// "Proxy 407 response offers no supported auth scheme (Negotiate)" or
// "Proxy 407 response has no Proxy-Authenticate header".
void CheckNegotiateOffered(const Poco::Net::HTTPResponse& response);

// Empty on this platform: Negotiate proxy authentication is not available.
std::unique_ptr<NegotiateAuthProviderBase> CreateNegotiateAuthProvider();

} // namespace Proxy
