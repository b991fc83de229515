#include "ObjectStore/HttpStore/S3HttpErrorHandler.h"

#include "ObjectStore/Curl/XmlDocument.h"
#include "ObjectStore/ObjectStoreExceptions.h"

std::string AwsXMLError::ToString() const
{
    if (code.empty())
        return message;
    if (message.empty())
        return code;
    return code + " - " + message;
}

AwsXMLError S3HttpErrorHandler::ParseXmlErrorResponse(const std::string* body)
{
    AwsXMLError error;
    if (!body || body->empty())
        return error;
    const XmlDocument document(*body);
    if (!document.Valid() || document.RootName() != "Error")
        return error;
    error.code = document.RootChildText("Code");
    error.message = document.RootChildText("Message");
    return error;
}

void S3HttpErrorHandler::operator()(const HttpResult& result) const
{
    AwsXMLError error = ParseXmlErrorResponse(&result.GetResponseBody());
    if (error.message == "Request has expired")
        VELOR_THROW(ExpiredPresignedUrlException());
    if (result.HasHttpClientError())
        error.message = result.GetClientErrorMessage();
    if (error.message.empty())
        error.message = result.GetErrorMessage();
    VELOR_THROW(HttpStoreClientException(result.GetRequestUri(), result.GetRequestMethodString(),
                                         result.GetResponseCode(), ToHttpExceptionHeaders(result.GetResponseHeaders()),
                                         error.ToString(), error.code));
}

std::vector<HttpErrorDetails::Header> ToHttpExceptionHeaders(const std::map<std::string, std::string>& headers)
{
    std::vector<HttpErrorDetails::Header> list;
    list.reserve(headers.size());
    for (const auto& [name, value] : headers)
        list.push_back({name, value});
    return list;
}
