#pragma once
// VelorNativeSdk::WebServiceClient: the SDK's own synchronous client of the account web service.
//
// A plain object bound to one base URL (scheme, host, optional port, path prefix). Every call blocks the
// calling thread until the service has answered (30-second time-outs for connect, send and receive) and
// opens a fresh connection; nothing is cached, so calls may run on several threads at once. Every failure
// is an exception whose text begins with a kind prefix ("AuthenticationError: ", "PermissionDeniedError: ",
// "ResourceNotFoundError: ", "ServerError: ", "HTTPError: ") or with "HTTP request failed: ".
//
// Bearer tokens travel only over https, or over plain http to a loopback address.

#include <optional>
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

    explicit WebServiceClient(std::string webServiceUrl);
    const std::string& GetWebServiceUrl() const { return m_webServiceUrl; }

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
    std::string m_webServiceUrl;
};
} // namespace VelorNativeSdk
