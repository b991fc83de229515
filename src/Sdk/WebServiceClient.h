#pragma once
// VelorNativeSdk::WebServiceClient: the SDK's own synchronous client of the account web service.
//
// A plain object bound to one base URL (scheme, host, optional port, path prefix). Every call blocks the
// calling thread until the service has answered and opens a fresh connection; nothing is cached, so calls
// may run on several threads at once. Every failure is an exception whose text begins with a kind prefix
// ("AuthenticationError: ", "PermissionDeniedError: ", "ResourceNotFoundError: ", "ServerError: ",
// "HTTPError: ") or with "HTTP request failed: ".
//
// Bounds (Limits): each call, connection and TLS handshake included, ends by its deadline; an answer body
// longer than the cap ends the call as soon as the cap is passed; either failure names the limit and its
// setting. JSON answers nested deeper than MAX_JSON_NESTING are refused unparsed. Cancel() ends the calls
// in flight at once (from any thread) and fails every later call: a stopping daemon cancels its client
// and makes a new one when it starts again.
//
// Bearer tokens travel only over https, or over plain http to a loopback address. On this side they live
// only in wiped memory (SecureString); the header list handed to the transport is wiped before it is
// freed. A header value or a request path holding a control byte is refused before anything is sent.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include "Crypto/SecureString.h"
#include "FileSystem/Auth/WebServiceRecords.h"

namespace VelorNativeSdk
{
class WebServiceClient
{
public:
    // The settings that bound the calls, with their defaults.
    static constexpr const char* TIMEOUT_SETTING = "webservice.requestTimeoutSeconds";
    static constexpr const char* MAX_BODY_SETTING = "webservice.maxResponseBytes";
    static constexpr long DEFAULT_TIMEOUT_SECONDS = 60;
    static constexpr size_t DEFAULT_MAX_BODY_BYTES = 8 * 1024 * 1024;
    // The most of an error answer's body that its exception text quotes.
    static constexpr size_t MAX_QUOTED_BODY_BYTES = 2048;

    struct Limits
    {
        long timeoutSeconds;
        size_t maxBodyBytes;
    };
    static constexpr Limits DEFAULT_LIMITS{DEFAULT_TIMEOUT_SECONDS, DEFAULT_MAX_BODY_BYTES};

    struct ParsedServiceAccountToken
    {
        SecureString accessToken;              // first two parts with their colon: the bearer token
        SecureString serviceIdentitySecretKey; // the third part; never sent
    };

    struct WorkspaceData
    {
        std::string id;
        std::string name;
    };

    struct VolmarkListItem
    {
        std::string id;
        std::string name;
        std::string legacyVolmarkName;
        std::string createdAt;
        uint64_t totalBytes = 0;
        std::string discoveryServiceEndpoint;
        std::vector<std::string> hubDataEndpoints;
    };

    struct FetchedVolmarkInfo
    {
        std::string id;
        std::string name;
        std::string legacyVolmarkName;
        std::string discoveryServiceEndpoint;
        std::vector<std::string> hubDataEndpoints;
    };

    explicit WebServiceClient(std::string webServiceUrl, Limits limits = DEFAULT_LIMITS);
    ~WebServiceClient();
    WebServiceClient(const WebServiceClient&) = delete;
    WebServiceClient& operator=(const WebServiceClient&) = delete;

    const std::string& GetWebServiceUrl() const { return m_webServiceUrl; }
    const Limits& GetLimits() const { return m_limits; }

    // Ends every call in flight and fails every later one with "HTTP request failed: the call was
    // cancelled". Thread-safe; returns without waiting for the calls to unwind.
    void Cancel();

    static ParsedServiceAccountToken ParseServiceAccountToken(const SecureString& token);

    Auth::ServiceAccountLoginData LogInServiceAccount(const SecureString& token) const;
    Auth::ServiceAccountData FetchServiceAccountData(const SecureString& bearer) const;
    Auth::WorkspaceLoginData LogInServiceAccountToWorkspace(const Auth::ServiceAccountLoginData& login) const;
    Auth::WorkspaceMemberData FetchCurrentMember(const std::string& workspaceId, const SecureString& bearer) const;
    WorkspaceData FetchWorkspaceData(const std::string& workspaceId, const SecureString& bearer) const;
    std::vector<VolmarkListItem> ListVolmarks(const std::string& workspaceId, const SecureString& bearer) const;
    FetchedVolmarkInfo FetchVolmarkInfoByName(const std::string& workspaceId, const std::string& volmarkName,
                                              const SecureString& bearer) const;
    FetchedVolmarkInfo FetchVolmarkInfoById(const std::string& workspaceId, const std::string& volmarkId,
                                            const SecureString& bearer) const;

    // Opens the key chain of the logins and fills the credentials of a link to the volmark. No request.
    Auth::VolmarkLinkParams ConstructVolmarkLinkParams(const Auth::ServiceAccountLoginData& serviceLogin,
                                                       const Auth::WorkspaceLoginData& workspaceLogin,
                                                       const FetchedVolmarkInfo& info) const;

    Poco::JSON::Object::Ptr HttpGetJsonObject(const std::string& path, const SecureString* bearer) const;
    Poco::JSON::Array::Ptr HttpGetJsonArray(const std::string& path, const SecureString* bearer) const;
    std::string HttpGet(const std::string& path, const SecureString* bearer) const;
    std::string HttpRequest(const std::string& method, const std::string& path, const std::optional<std::string>& body,
                            const SecureString* bearer) const;

    // "workspaces/<workspace id>/<rest>", with the id percent-encoded as one path segment.
    static std::string WorkspacePath(const std::string& workspaceId, const std::string& rest);

private:
    const std::string m_webServiceUrl;
    const Limits m_limits;

    // The transfers in flight (libcurl multi handles), so Cancel can wake them.
    mutable std::mutex m_callsMutex;
    mutable std::set<void*> m_calls;
    std::atomic<bool> m_cancelled{false};
};
} // namespace VelorNativeSdk
