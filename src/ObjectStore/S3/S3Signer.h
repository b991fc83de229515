#pragma once
// Signature version 4 of S3 requests (HMAC-SHA256), with an unsigned payload.
//
//   canonical request = method \n canonical URI \n canonical query \n canonical headers \n
//                       signed headers \n "UNSIGNED-PAYLOAD"
//   string to sign    = "AWS4-HMAC-SHA256" \n amz-date \n date/region/s3/aws4_request \n hex(sha256(canonical))
//   signing key       = HMAC chain "AWS4"+secret -> date -> region -> "s3" -> "aws4_request"
//
// The signer adds the headers "host", "x-amz-content-sha256" and "x-amz-date" (and "x-amz-security-token"
// for temporary credentials) and returns the value of the "Authorization" header. Stateless.

#include <map>
#include <string>

#include "Crypto/SecureString.h"

namespace S3
{
struct Credentials
{
    std::string accessKeyId;
    SecureString secretAccessKey;
    SecureString sessionToken; // empty for long-term keys
};

struct SignedRequest
{
    std::string method;
    std::string host;                           // host[:port] as sent in the Host header
    std::string path;                           // absolute path, not yet encoded, e.g. "/bucket/key"
    std::map<std::string, std::string> query;   // decoded names and values
    std::map<std::string, std::string> headers; // names in any case; signed in lower case
};

class S3Signer
{
public:
    static constexpr const char* UNSIGNED_PAYLOAD = "UNSIGNED-PAYLOAD";

    // Adds the signing headers to `request` and returns the Authorization header's value.
    // `amzDate` is the request time as "YYYYMMDDTHHMMSSZ".
    static std::string Sign(SignedRequest& request, const Credentials& credentials, const std::string& region,
                            const std::string& amzDate);
    // The current time in the form Sign takes.
    static std::string AmzDateNow();
    // RFC 3986 encoding of one URI component; "/" stays when `keepSlash`.
    static std::string UriEncode(const std::string& text, bool keepSlash);
};
} // namespace S3
