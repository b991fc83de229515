#pragma once
// Shared Key signing of blob service requests and the account shared access signature (SAS), both
// HMAC-SHA256 under the account key, in the form of the one service version the layer pins (API_VERSION).
//
//   string to sign = VERB \n Content-Encoding \n Content-Language \n Content-Length ("" for 0) \n
//                    Content-MD5 \n Content-Type \n Date \n If-Modified-Since \n If-Match \n
//                    If-None-Match \n If-Unmodified-Since \n Range \n
//                    x-ms-* headers, lower-cased and sorted, "name:value\n" each
//                    "/" account path, then "\nname:value" per query parameter (names lower-cased, sorted)
//   Authorization  = "SharedKey " account ":" base64(HMAC-SHA256(key, string to sign))
//
// The path is the request's encoded path as sent: on the storage emulator it starts with the account
// name, which the canonical resource then names twice ("/devstoreaccount1/devstoreaccount1/container").
//
//   account SAS string = account \n sp \n ss \n srt \n st \n se \n sip \n spr \n sv \n ses \n
//   token              = "sv=..&ss=..&srt=..&sp=..[&st=..]&se=..[&sip=..]&spr=..&sig=.." (values encoded)
//
// The key stays in SecureString; nothing here logs. Stateless and thread-safe.

#include <cstdint>
#include <ctime>
#include <map>
#include <string>

#include "Crypto/SecureString.h"

namespace Azure
{
// The x-ms-version of every request and the sv of every SAS.
inline constexpr const char* API_VERSION = "2021-08-06";

struct SharedKeyRequest
{
    std::string method;
    std::string account;
    // The encoded path as sent, e.g. "/container/blob%20name".
    std::string path;
    // Decoded names and values.
    std::map<std::string, std::string> query;
    // Names in any case.
    std::map<std::string, std::string> headers;
};

struct AccountSasPolicy
{
    std::string permissions = "rc";  // read, create
    std::string services = "b";      // blob service
    std::string resourceTypes = "o"; // objects
    std::string start;               // ISO 8601 UTC; empty: valid at once
    std::string expiry;              // ISO 8601 UTC
    std::string ip;                  // empty: any
    std::string protocols = "https,http";
    std::string version = API_VERSION;
    std::string encryptionScope;
};

class AzureSharedKey
{
public:
    static std::string StringToSign(const SharedKeyRequest& request);
    // base64(HMAC-SHA256(key, text)).
    static std::string Signature(const SecureString& key, const std::string& text);
    // The Authorization header's value.
    static std::string Authorization(const SharedKeyRequest& request, const SecureString& key);

    static std::string AccountSasStringToSign(const std::string& account, const AccountSasPolicy& policy);
    // The token (a query string without "?"); the signature is the only secret in it.
    static std::string AccountSas(const std::string& account, const SecureString& key, const AccountSasPolicy& policy);

    // "Sun, 06 Nov 1994 08:49:37 GMT" and "1994-11-06T08:49:37Z".
    static std::string Rfc1123(std::time_t when);
    static std::string Iso8601(std::time_t when);
};
} // namespace Azure
