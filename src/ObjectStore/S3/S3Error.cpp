#include "ObjectStore/S3/S3Error.h"

#include <utility>

#include "ObjectStore/Curl/CurlClient.h"
#include "ObjectStore/Curl/XmlDocument.h"

namespace S3
{
namespace
{
const std::pair<S3Errors, const char*> NAMES[] = {
    {S3Errors::INCOMPLETE_SIGNATURE, "INCOMPLETE_SIGNATURE"},
    {S3Errors::INTERNAL_FAILURE, "INTERNAL_FAILURE"},
    {S3Errors::INVALID_ACTION, "INVALID_ACTION"},
    {S3Errors::INVALID_CLIENT_TOKEN_ID, "INVALID_CLIENT_TOKEN_ID"},
    {S3Errors::INVALID_PARAMETER_COMBINATION, "INVALID_PARAMETER_COMBINATION"},
    {S3Errors::INVALID_QUERY_PARAMETER, "INVALID_QUERY_PARAMETER"},
    {S3Errors::INVALID_PARAMETER_VALUE, "INVALID_PARAMETER_VALUE"},
    {S3Errors::MISSING_ACTION, "MISSING_ACTION"},
    {S3Errors::MISSING_AUTHENTICATION_TOKEN, "MISSING_AUTHENTICATION_TOKEN"},
    {S3Errors::MISSING_PARAMETER, "MISSING_PARAMETER"},
    {S3Errors::OPT_IN_REQUIRED, "OPT_IN_REQUIRED"},
    {S3Errors::REQUEST_EXPIRED, "REQUEST_EXPIRED"},
    {S3Errors::SERVICE_UNAVAILABLE, "SERVICE_UNAVAILABLE"},
    {S3Errors::THROTTLING, "THROTTLING"},
    {S3Errors::VALIDATION, "VALIDATION"},
    {S3Errors::ACCESS_DENIED, "ACCESS_DENIED"},
    {S3Errors::RESOURCE_NOT_FOUND, "RESOURCE_NOT_FOUND"},
    {S3Errors::UNRECOGNIZED_CLIENT, "UNRECOGNIZED_CLIENT"},
    {S3Errors::MALFORMED_QUERY_STRING, "MALFORMED_QUERY_STRING"},
    {S3Errors::SLOW_DOWN, "SLOW_DOWN"},
    {S3Errors::REQUEST_TIME_TOO_SKEWED, "REQUEST_TIME_TOO_SKEWED"},
    {S3Errors::INVALID_SIGNATURE, "INVALID_SIGNATURE"},
    {S3Errors::SIGNATURE_DOES_NOT_MATCH, "SIGNATURE_DOES_NOT_MATCH"},
    {S3Errors::INVALID_ACCESS_KEY_ID, "INVALID_ACCESS_KEY_ID"},
    {S3Errors::REQUEST_TIMEOUT, "REQUEST_TIMEOUT"},
    {S3Errors::NETWORK_CONNECTION, "NETWORK_CONNECTION"},
    {S3Errors::UNKNOWN, "UNKNOWN"},
    {S3Errors::BUCKET_ALREADY_EXISTS, "BUCKET_ALREADY_EXISTS"},
    {S3Errors::BUCKET_ALREADY_OWNED_BY_YOU, "BUCKET_ALREADY_OWNED_BY_YOU"},
    {S3Errors::INVALID_OBJECT_STATE, "INVALID_OBJECT_STATE"},
    {S3Errors::NO_SUCH_BUCKET, "NO_SUCH_BUCKET"},
    {S3Errors::NO_SUCH_KEY, "NO_SUCH_KEY"},
    {S3Errors::NO_SUCH_UPLOAD, "NO_SUCH_UPLOAD"},
    {S3Errors::OBJECT_ALREADY_IN_ACTIVE_TIER, "OBJECT_ALREADY_IN_ACTIVE_TIER"},
    {S3Errors::OBJECT_NOT_IN_ACTIVE_TIER, "OBJECT_NOT_IN_ACTIVE_TIER"},
};

struct Code
{
    const char* name;
    S3Errors type;
    bool retry;
};

// The service codes and the core codes (these also with an "Exception" suffix).
const Code S3_CODES[] = {
    {"BucketAlreadyExists", S3Errors::BUCKET_ALREADY_EXISTS, false},
    {"BucketAlreadyOwnedByYou", S3Errors::BUCKET_ALREADY_OWNED_BY_YOU, false},
    {"InvalidObjectState", S3Errors::INVALID_OBJECT_STATE, false},
    {"NoSuchBucket", S3Errors::NO_SUCH_BUCKET, false},
    {"NoSuchKey", S3Errors::NO_SUCH_KEY, false},
    {"NoSuchUpload", S3Errors::NO_SUCH_UPLOAD, false},
    {"ObjectAlreadyInActiveTierError", S3Errors::OBJECT_ALREADY_IN_ACTIVE_TIER, false},
    {"ObjectNotInActiveTierError", S3Errors::OBJECT_NOT_IN_ACTIVE_TIER, false},
};
const Code CORE_CODES[] = {
    {"IncompleteSignature", S3Errors::INCOMPLETE_SIGNATURE, false},
    {"InternalFailure", S3Errors::INTERNAL_FAILURE, true},
    {"InternalError", S3Errors::INTERNAL_FAILURE, true},
    {"InvalidAction", S3Errors::INVALID_ACTION, false},
    {"InvalidClientTokenId", S3Errors::INVALID_CLIENT_TOKEN_ID, false},
    {"InvalidParameterCombination", S3Errors::INVALID_PARAMETER_COMBINATION, false},
    {"InvalidQueryParameter", S3Errors::INVALID_QUERY_PARAMETER, false},
    {"InvalidParameterValue", S3Errors::INVALID_PARAMETER_VALUE, false},
    {"MissingAction", S3Errors::MISSING_ACTION, false},
    {"MissingAuthenticationToken", S3Errors::MISSING_AUTHENTICATION_TOKEN, false},
    {"MissingParameter", S3Errors::MISSING_PARAMETER, false},
    {"OptInRequired", S3Errors::OPT_IN_REQUIRED, false},
    {"RequestExpired", S3Errors::REQUEST_EXPIRED, true},
    {"ServiceUnavailable", S3Errors::SERVICE_UNAVAILABLE, true},
    {"Throttling", S3Errors::THROTTLING, true},
    {"ValidationError", S3Errors::VALIDATION, false},
    {"AccessDenied", S3Errors::ACCESS_DENIED, false},
    {"ResourceNotFound", S3Errors::RESOURCE_NOT_FOUND, false},
    {"UnrecognizedClient", S3Errors::UNRECOGNIZED_CLIENT, false},
    {"MalformedQueryString", S3Errors::MALFORMED_QUERY_STRING, false},
    {"SlowDown", S3Errors::SLOW_DOWN, true},
    {"RequestTimeTooSkewed", S3Errors::REQUEST_TIME_TOO_SKEWED, true},
    {"InvalidSignature", S3Errors::INVALID_SIGNATURE, false},
    {"SignatureDoesNotMatch", S3Errors::SIGNATURE_DOES_NOT_MATCH, false},
    {"InvalidAccessKeyId", S3Errors::INVALID_ACCESS_KEY_ID, false},
    {"RequestTimeout", S3Errors::REQUEST_TIMEOUT, true},
};

const Code* FindCode(const std::string& code)
{
    for (const Code& c : S3_CODES)
        if (code == c.name)
            return &c;
    for (const Code& c : CORE_CODES)
        if (code == c.name || code == std::string(c.name) + "Exception")
            return &c;
    return nullptr;
}

S3Errors TypeOfStatus(long status)
{
    switch (status)
    {
    case 401:
    case 403:
        return S3Errors::ACCESS_DENIED;
    case 404:
        return S3Errors::RESOURCE_NOT_FOUND;
    case 429:
        return S3Errors::SLOW_DOWN;
    case 500:
        return S3Errors::INTERNAL_FAILURE;
    case 503:
        return S3Errors::SERVICE_UNAVAILABLE;
    case 408:
    case 504:
        return S3Errors::REQUEST_TIMEOUT;
    case 509:
        return S3Errors::THROTTLING;
    default:
        return S3Errors::UNKNOWN;
    }
}
} // namespace

std::string S3ErrorToString(S3Errors type)
{
    for (const auto& [value, name] : NAMES)
        if (value == type)
            return std::string(name) + "(" + std::to_string(static_cast<int>(type)) + ")";
    return "(" + std::to_string(static_cast<int>(type)) + ")";
}

S3Errors S3ErrorTypeOfCode(const std::string& code, bool* known)
{
    const Code* found = FindCode(code);
    if (known)
        *known = found != nullptr;
    return found ? found->type : S3Errors::UNKNOWN;
}

S3Error S3ErrorFromResponse(const CurlResponse& response)
{
    S3Error error;
    if (!response.TransportOk())
    {
        error.type = S3Errors::NETWORK_CONNECTION;
        error.shouldRetry = true;
        error.message = "curlCode: " + std::to_string(response.curlCode) + ", " + response.errorText;
        return error;
    }
    error.responseCode = static_cast<int>(response.statusCode);
    error.responseHeaders = response.headers;
    if (const std::string* id = response.Header("x-amz-request-id"))
        error.requestId = *id;
    const bool retriableStatus = response.statusCode >= 500 || response.statusCode == 429;

    XmlDocument document(response.body);
    if (document.Valid() && document.RootName() == "Error")
    {
        error.exceptionName = document.RootChildText("Code");
        error.message = document.RootChildText("Message");
        const Code* code = FindCode(error.exceptionName);
        error.type = code ? code->type : S3Errors::UNKNOWN;
        error.shouldRetry = (code && code->retry) || retriableStatus;
        return error;
    }
    error.type = TypeOfStatus(response.statusCode);
    // A body that does not parse (or names no code) leaves the fields empty.
    error.message = response.body.empty() ? "No response body." : "";
    error.shouldRetry = retriableStatus;
    return error;
}
} // namespace S3
