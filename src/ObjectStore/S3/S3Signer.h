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

#include <cstdint>
#include <map>
#include <mutex>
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

// The derived signing key of the last (secret, day, region) seen: one HMAC instead of five per request.
// Thread-safe.
class SigningKeyCache
{
public:
    SecureString Get(const SecureString& secret, const std::string& date, const std::string& region);

private:
    std::mutex m_mutex;
    SecureString m_secret;
    std::string m_date;
    std::string m_region;
    SecureString m_key;
};

class S3Signer
{
public:
    static constexpr const char* UNSIGNED_PAYLOAD = "UNSIGNED-PAYLOAD";

    // Adds the signing headers to `request` and returns the Authorization header's value.
    // `amzDate` is the request time as "YYYYMMDDTHHMMSSZ".
    static std::string Sign(SignedRequest& request, const Credentials& credentials, const std::string& region,
                            const std::string& amzDate, SigningKeyCache* cache = nullptr);
    // A presigned URL of `request` (query signing, only "host" signed, an unsigned payload): the URL
    // "<scheme>://<host><encoded path>?<query with X-Amz-Algorithm, -Credential, -Date, -Expires,
    // -SignedHeaders, -Security-Token for temporary credentials, and -Signature>". `expiresSeconds` must lie
    // in 1..604800 (InvalidArgumentException otherwise).
    static constexpr int64_t MAX_PRESIGN_SECONDS = 604800;
    static std::string Presign(const SignedRequest& request, const std::string& scheme, const Credentials& credentials,
                               const std::string& region, const std::string& amzDate, int64_t expiresSeconds);
    // The current time in the form Sign takes.
    static std::string AmzDateNow();
    // The key of the HMAC chain "AWS4"+secret -> date -> region -> "s3" -> "aws4_request".
    static SecureString DeriveSigningKey(const SecureString& secret, const std::string& date,
                                         const std::string& region);
    // RFC 3986 encoding of one URI component; "/" stays when `keepSlash`.
    static std::string UriEncode(const std::string& text, bool keepSlash);
};
} // namespace S3
