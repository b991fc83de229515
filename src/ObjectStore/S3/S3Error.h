#pragma once
// The error record of a failed S3 request, typed the way the S3 back end's rules read it.
//
//   type          S3Errors: a service error code, a status without a body, or a transport failure
//   exceptionName the service's <Code> text ("" when the answer had no error body)
//   message       the service's <Message>, "No response body.", "" for a body that does not parse,
//                 or "curlCode: N, <text>"
//   responseCode  the HTTP status; -1 for a request that got no answer
//   headers       the answer's headers, names lower-cased, in name order
//   shouldRetry   whether the same request may succeed later
//
// How an answer becomes a record (S3ErrorFromResponse):
//   no HTTP answer                     NETWORK_CONNECTION, retry
//   an <Error> body                    by its <Code>: S3 codes (129..136), core codes with or without an
//                                      "Exception" suffix, else UNKNOWN with the code as name
//   no body or a body that is not XML  401, 403 ACCESS_DENIED; 404 RESOURCE_NOT_FOUND; 429 SLOW_DOWN;
//                                      500 INTERNAL_FAILURE; 503 SERVICE_UNAVAILABLE; 408, 504
//                                      REQUEST_TIMEOUT; 509 THROTTLING; else UNKNOWN
//   retry                              the code's own hint, else any 5xx or 429
//
// Error bodies are parsed by libxml2 with no network, no DTD and no entity substitution; entity
// references inside a field are dropped, so a hostile body gives empty fields. Plain values.

#include <cstdint>
#include <map>
#include <string>

struct CurlResponse;

namespace S3
{
enum class S3Errors : int
{
    INCOMPLETE_SIGNATURE = 0,
    INTERNAL_FAILURE = 1,
    INVALID_ACTION = 2,
    INVALID_CLIENT_TOKEN_ID = 3,
    INVALID_PARAMETER_COMBINATION = 4,
    INVALID_QUERY_PARAMETER = 5,
    INVALID_PARAMETER_VALUE = 6,
    MISSING_ACTION = 7,
    MISSING_AUTHENTICATION_TOKEN = 8,
    MISSING_PARAMETER = 9,
    OPT_IN_REQUIRED = 10,
    REQUEST_EXPIRED = 11,
    SERVICE_UNAVAILABLE = 12,
    THROTTLING = 13,
    VALIDATION = 14,
    ACCESS_DENIED = 15,
    RESOURCE_NOT_FOUND = 16,
    UNRECOGNIZED_CLIENT = 17,
    MALFORMED_QUERY_STRING = 18,
    SLOW_DOWN = 19,
    REQUEST_TIME_TOO_SKEWED = 20,
    INVALID_SIGNATURE = 21,
    SIGNATURE_DOES_NOT_MATCH = 22,
    INVALID_ACCESS_KEY_ID = 23,
    REQUEST_TIMEOUT = 24,
    NETWORK_CONNECTION = 99,
    UNKNOWN = 100,
    BUCKET_ALREADY_EXISTS = 129,
    BUCKET_ALREADY_OWNED_BY_YOU = 130,
    INVALID_OBJECT_STATE = 131,
    NO_SUCH_BUCKET = 132,
    NO_SUCH_KEY = 133,
    NO_SUCH_UPLOAD = 134,
    OBJECT_ALREADY_IN_ACTIVE_TIER = 135,
    OBJECT_NOT_IN_ACTIVE_TIER = 136,
};

struct S3Error
{
    S3Errors type = S3Errors::UNKNOWN;
    std::string exceptionName;
    std::string message;
    std::string requestId;
    std::map<std::string, std::string> responseHeaders;
    int responseCode = -1;
    bool shouldRetry = false;
};

// "NAME(value)"; a value without a name gives "(value)".
std::string S3ErrorToString(S3Errors type);

// The record of a failed answer (a transport failure or a status outside 2xx).
S3Error S3ErrorFromResponse(const CurlResponse& response);

// The type of a service error code, and whether it is UNKNOWN.
S3Errors S3ErrorTypeOfCode(const std::string& code, bool* known);
} // namespace S3
