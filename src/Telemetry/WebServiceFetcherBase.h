// The web-service fetcher's actor interface, one request as callers describe it, and the credentials
// supplier interface of outgoing web-service calls.
//
// The fetcher sends each request to its base URL joined with the request path, with the JSON content
// type, a fresh trace id, and "Authorization: Bearer <token>" when a token is given. With no base URL
// every call fails with WebServiceNotAvailableException "Unable to fetch from web service as uri is
// unavailable".
#pragma once

#include "Common/Exception/CommonExceptions.h"
#include "Crypto/SecureString.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

VELOR_DECLARE_EXCEPTION(WebServiceNotAvailableException, std::runtime_error);

struct FetchParams
{
    std::string method;
    std::string path;
    std::optional<SecureString> accessToken;
    std::optional<std::string> body;
    std::optional<std::vector<std::pair<std::string, std::string>>> queryParameters;
    std::optional<std::string> errorMessage;
    std::optional<std::string> xCertificate;
};

class WebServiceFetcherBase
{
public:
    virtual ~WebServiceFetcherBase() = default;
    virtual void SetWebServiceUrl(const std::string& url) = 0;
    virtual std::string GetWebServiceUrl() const = 0;
    virtual Poco::JSON::Object::Ptr Fetch(const FetchParams& params) const = 0;
    virtual Poco::JSON::Array::Ptr FetchArray(const FetchParams& params) const = 0;
    virtual void FetchNoContent(const FetchParams& params) const = 0;
};

class WebServiceHeaders
{
public:
    virtual ~WebServiceHeaders() = default;
    virtual SecureString GetActiveAccessToken() = 0;
    virtual std::optional<std::string> GetXCertificate() const = 0;
};
