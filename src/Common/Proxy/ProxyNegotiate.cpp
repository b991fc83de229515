#include "Common/Proxy/ProxyNegotiate.h"

#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/String.h>

#include "Common/Exception/Exception.h"

namespace Proxy
{

const std::string PROXY_AUTHENTICATE_HEADER = "Proxy-Authenticate";
const std::string NEGOTIATE_SCHEME = "Negotiate";
const std::string HTTP_HEADERS_END = "\r\n\r\n";

void CheckNegotiateOffered(const Poco::Net::HTTPResponse& response)
{
    const std::string negotiate = Poco::toLower(NEGOTIATE_SCHEME);
    bool seen = false;
    for (const auto& [name, value] : response)
    {
        if (Poco::icompare(name, PROXY_AUTHENTICATE_HEADER) != 0)
            continue;
        if (Poco::toLower(value).find(negotiate) != std::string::npos)
            return;
        seen = true;
    }
    if (seen)
        VELOR_THROW(Poco::Net::HTTPException("Proxy 407 response offers no supported auth scheme (Negotiate)", 0));
    VELOR_THROW(Poco::Net::HTTPException("Proxy 407 response has no Proxy-Authenticate header", 0));
}

std::unique_ptr<NegotiateAuthProviderBase> CreateNegotiateAuthProvider()
{
    return nullptr;
}

} // namespace Proxy
