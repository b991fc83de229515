#pragma once
// S3HttpErrorHandler: the failure path of the HTTP store's accessor. Called with every unsuccessful
// answer (a client error or a status outside 200..299), it always throws:
//
//   an S3-style body <Error><Message>Request has expired</Message></Error> (exactly)
//                         -> ExpiredPresignedUrlException "Access Denied - Request has expired"
//   anything else         -> HttpStoreClientException(uri, method, code, headers, body text, S3 code)
//                            body text: "code - message", or whichever of the two is there; a client
//                            error puts its own text in place of the message, and an empty message
//                            becomes the status's text (HttpResult::GetErrorMessage)
//
// The body is parsed with the guarded XML reader (no network, no DTD, no entity expansion, capped size);
// a missing, empty or malformed body, or a root other than "Error" (exact case), gives empty fields.
// No state: callable from several threads at once.

#include <string>
#include <vector>

#include "Common/Exception/Exception.h"
#include "ObjectStore/HttpStore/HttpResult.h"

struct AwsXMLError
{
    std::string code;
    std::string message;

    std::string ToString() const;
};

class S3HttpErrorHandler
{
public:
    [[noreturn]] void operator()(const HttpResult& result) const;

    // Null: no body.
    static AwsXMLError ParseXmlErrorResponse(const std::string* body);
};

// One header of the list per entry of the map, in the map's order (ascending lower-case names).
std::vector<HttpErrorDetails::Header> ToHttpExceptionHeaders(const std::map<std::string, std::string>& headers);
