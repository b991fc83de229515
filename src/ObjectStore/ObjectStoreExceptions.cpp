#include "ObjectStore/ObjectStoreExceptions.h"

#include "ObjectStore/Common/HttpText.h"

std::string HttpStoreClientException::MakeText(const std::string& url, const std::string& method, int statusCode,
                                               const std::string& body)
{
    std::string text = "HTTP failure:\n    Request:\n        URL: ";
    text.append(StripQueryParams(url));
    text.append("\n        Method: ").append(method);
    text.append("\n    Response:\n        Code: ").append(std::to_string(statusCode));
    text.append("\n        Body: ");
    if (body.size() > MAX_BODY_IN_TEXT)
        text.append(body, 0, MAX_BODY_IN_TEXT).append("... (truncated)");
    else
        text.append(body);
    return text;
}

HttpStoreClientException::HttpStoreClientException(const std::string& url, const std::string& method, int statusCode,
                                                   const std::vector<HttpErrorDetails::Header>& headers,
                                                   const std::string& body, const std::string& errorMessage)
    : HttpStoreException(MakeText(url, method, statusCode, body), IsRetriableStatus(statusCode)), m_details{url, method,
                                                                                                            statusCode,
                                                                                                            headers,
                                                                                                            body},
      m_errorMessage(errorMessage)
{
}

HttpStoreClientException::HttpStoreClientException(const std::string& message, int statusCode)
    : HttpStoreException(message, IsRetriableStatus(statusCode))
{
    m_details.statusCode = statusCode;
}

namespace
{
S3::S3Error SlowDownOrSame(const S3::S3Error& error)
{
    std::string name = error.exceptionName;
    for (auto& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (error.type != S3::S3Errors::UNKNOWN || name != "slowdown")
        return error;
    S3::S3Error slowDown;
    slowDown.type = S3::S3Errors::SLOW_DOWN;
    slowDown.exceptionName = "SlowDown";
    slowDown.message = error.message;
    slowDown.shouldRetry = true;
    return slowDown;
}
} // namespace

S3StoreException::S3StoreException(const S3::S3Error& error)
    : ObjectStoreException(error.message, true), m_error(SlowDownOrSame(error))
{
}
