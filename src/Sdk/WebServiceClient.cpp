#include "Sdk/WebServiceClient.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/NumberParser.h>
#include <Poco/StreamCopier.h>
#include <Poco/URI.h>

#include <memory>
#include <sstream>
#include <stdexcept>

#include "Common/Encoding/Base64.h"
#include "FileSystem/Auth/WebCryptoHelper.h"
#include "FileSystem/Auth/WebServiceResponseHelper.h"

namespace VelorNativeSdk
{
namespace
{
constexpr int TIMEOUT_SECONDS = 30;

std::string StatusPrefix(int status)
{
    if (status == 401)
        return "AuthenticationError: ";
    if (status == 403)
        return "PermissionDeniedError: ";
    if (status == 404)
        return "ResourceNotFoundError: ";
    if (status >= 500)
        return "ServerError: ";
    return "HTTPError: ";
}

// An id as one path segment: everything outside RFC 3986's unreserved set is percent-encoded.
std::string EncodeSegment(const std::string& id)
{
    std::string encoded;
    Poco::URI::encode(id, "!#$&'()*+,/:;=?@[]%", encoded);
    return encoded;
}

bool IsLoopbackHost(const std::string& host)
{
    if (host == "localhost")
        return true;
    Poco::Net::IPAddress address;
    return Poco::Net::IPAddress::tryParse(host, address) && address.isLoopback();
}

std::string Text(const Poco::JSON::Object::Ptr& object, const char* key)
{
    return object->getValue<std::string>(key);
}

std::string OptionalText(const Poco::JSON::Object::Ptr& object, const char* key)
{
    return object->has(key) ? object->getValue<std::string>(key) : std::string();
}

std::vector<std::string> OptionalTextArray(const Poco::JSON::Object::Ptr& object, const char* key)
{
    std::vector<std::string> result;
    if (!object->has(key))
        return result;
    auto array = object->getArray(key);
    if (!array)
        throw Poco::NullPointerException("\"" + std::string(key) + "\" is not an array");
    for (size_t i = 0; i < array->size(); ++i)
        result.push_back(array->get(static_cast<unsigned>(i)).convert<std::string>());
    return result;
}

template <class Info> void ReadVolmarkCommon(const Poco::JSON::Object::Ptr& object, Info& info)
{
    info.id = Text(object, "id");
    info.name = Text(object, "name");
    info.legacyVolmarkName = OptionalText(object, "legacyVolmarkName");
    info.discoveryServiceEndpoint = OptionalText(object, "discoveryServiceEndpoint");
    info.hubDataEndpoints = OptionalTextArray(object, "hubDataEndpoints");
}
} // namespace

WebServiceClient::WebServiceClient(std::string webServiceUrl) : m_webServiceUrl(std::move(webServiceUrl))
{
    if (m_webServiceUrl.empty())
        throw std::invalid_argument("WebService URL cannot be empty");
}

WebServiceClient::ParsedServiceAccountToken WebServiceClient::ParseServiceAccountToken(const SecureString& token)
{
    const auto first = token.find(':');
    if (token.empty() || first == SecureString::npos)
        throw std::invalid_argument("Invalid service account token format (missing first colon)");
    const auto second = first + 1 < token.size() ? token.find(':', first + 1) : SecureString::npos;
    if (second == SecureString::npos)
        throw std::invalid_argument("Invalid service account token format (missing second colon)");
    return {token.substr(0, second), token.substr(second + 1)};
}

std::string WebServiceClient::WorkspacePath(const std::string& workspaceId, const std::string& rest)
{
    return "workspaces/" + EncodeSegment(workspaceId) + "/" + rest;
}

std::string WebServiceClient::HttpRequest(const std::string& method, const std::string& path,
                                          const std::optional<std::string>& body, const SecureString* bearer) const
{
    int status = 0;
    std::string responseBody;
    try
    {
        Poco::URI uri(m_webServiceUrl);
        std::string requestPath = uri.getPath();
        if (requestPath.empty() || requestPath.back() != '/')
            requestPath += '/';
        requestPath += path;

        const bool https = uri.getScheme() == "https";
        if (bearer && !https && !IsLoopbackHost(uri.getHost()))
            throw std::runtime_error("Refusing to send credentials over plain HTTP to " + uri.getHost());

        std::unique_ptr<Poco::Net::HTTPClientSession> session;
        if (https)
            session = std::make_unique<Poco::Net::HTTPSClientSession>(uri.getHost(), uri.getPort());
        else
            session = std::make_unique<Poco::Net::HTTPClientSession>(uri.getHost(), uri.getPort());
        session->setKeepAlive(true);
        session->setTimeout(Poco::Timespan(TIMEOUT_SECONDS, 0));

        Poco::Net::HTTPRequest request(method, requestPath, Poco::Net::HTTPMessage::HTTP_1_1);
        request.setContentType("application/json");
        request.setContentLength(body ? static_cast<std::streamsize>(body->size()) : 0);
        if (bearer)
            request.set("Authorization", "Bearer " + std::string(bearer->data(), bearer->size()));
        request.set("Nimbrel-Application", "VelorPythonSDKBeta");
        request.set("Nimbrel-Platform", "OSX");

        std::ostream& out = session->sendRequest(request);
        if (body)
            out << *body;

        Poco::Net::HTTPResponse response;
        std::istream& in = session->receiveResponse(response);
        std::ostringstream collected;
        Poco::StreamCopier::copyStream(in, collected, 8192);
        responseBody = std::move(collected).str();
        status = static_cast<int>(response.getStatus());
        session->reset();
    }
    catch (const Poco::Exception& e)
    {
        throw std::runtime_error("HTTP request failed: " + e.displayText());
    }
    if (status >= 200 && status <= 299)
        return responseBody;
    std::string message = StatusPrefix(status) + method + " " + path + " failed (HTTP " + std::to_string(status) + ")";
    if (!responseBody.empty())
        message += ": " + responseBody;
    throw std::runtime_error(message);
}

std::string WebServiceClient::HttpGet(const std::string& path, const SecureString* bearer) const
{
    return HttpRequest("GET", path, std::nullopt, bearer);
}

Poco::JSON::Object::Ptr WebServiceClient::HttpGetJsonObject(const std::string& path, const SecureString* bearer) const
{
    Poco::JSON::Parser parser;
    return parser.parse(HttpGet(path, bearer)).extract<Poco::JSON::Object::Ptr>();
}

Poco::JSON::Array::Ptr WebServiceClient::HttpGetJsonArray(const std::string& path, const SecureString* bearer) const
{
    Poco::JSON::Parser parser;
    return parser.parse(HttpGet(path, bearer)).extract<Poco::JSON::Array::Ptr>();
}

Auth::ServiceAccountData WebServiceClient::FetchServiceAccountData(const SecureString& bearer) const
{
    return Auth::WebServiceResponseHelper::ParseServiceAccountResponse(
        HttpGetJsonObject("service-accounts/me", &bearer));
}

Auth::ServiceAccountLoginData WebServiceClient::LogInServiceAccount(const SecureString& token) const
{
    auto parsed = ParseServiceAccountToken(token);
    auto account = FetchServiceAccountData(parsed.accessToken);
    return {account.workspaceId, parsed.accessToken, account.eAccountKeyByServiceIdentitySecretKey,
            parsed.serviceIdentitySecretKey};
}

Auth::WorkspaceMemberData WebServiceClient::FetchCurrentMember(const std::string& workspaceId,
                                                               const SecureString& bearer) const
{
    return Auth::WebServiceResponseHelper::ParseWorkspaceMemberInfoResponse(
        HttpGetJsonObject(WorkspacePath(workspaceId, "members/me"), &bearer));
}

Auth::WorkspaceLoginData
WebServiceClient::LogInServiceAccountToWorkspace(const Auth::ServiceAccountLoginData& login) const
{
    auto member = FetchCurrentMember(login.workspaceId, login.token);
    return {login.token, member.workspaceId, member.ePrivateKeyByUserKey, member.eInvitationPrivateKeyByMemberKey,
            member.eWorkspaceCommonKeyByInvitationKey};
}

WebServiceClient::WorkspaceData WebServiceClient::FetchWorkspaceData(const std::string& workspaceId,
                                                                     const SecureString& bearer) const
{
    auto object = HttpGetJsonObject("workspaces/" + EncodeSegment(workspaceId), &bearer);
    return {Text(object, "id"), Text(object, "name")};
}

std::vector<WebServiceClient::VolmarkListItem> WebServiceClient::ListVolmarks(const std::string& workspaceId,
                                                                              const SecureString& bearer) const
{
    auto array = HttpGetJsonArray(WorkspacePath(workspaceId, "volmarks"), &bearer);
    std::vector<VolmarkListItem> items;
    for (size_t i = 0; i < array->size(); ++i)
    {
        auto object = array->getObject(static_cast<unsigned>(i));
        if (!object)
            throw Poco::NullPointerException("volmark list element is not an object");
        VolmarkListItem item;
        ReadVolmarkCommon(object, item);
        item.createdAt = OptionalText(object, "createdAt");
        if (object->isObject("size"))
        {
            auto size = object->getObject("size");
            if (size->has("totalBytes"))
                item.totalBytes = Poco::NumberParser::parseUnsigned64(size->getValue<std::string>("totalBytes"));
        }
        items.push_back(std::move(item));
    }
    return items;
}

WebServiceClient::FetchedVolmarkInfo WebServiceClient::FetchVolmarkInfoByName(const std::string& workspaceId,
                                                                              const std::string& volmarkName,
                                                                              const SecureString& bearer) const
{
    for (auto& item : ListVolmarks(workspaceId, bearer))
        if (item.name == volmarkName)
            return {item.id, item.name, item.legacyVolmarkName, item.discoveryServiceEndpoint, item.hubDataEndpoints};
    throw std::runtime_error("ResourceNotFoundError: Volmark with name '" + volmarkName + "' not found");
}

WebServiceClient::FetchedVolmarkInfo WebServiceClient::FetchVolmarkInfoById(const std::string& workspaceId,
                                                                            const std::string& volmarkId,
                                                                            const SecureString& bearer) const
{
    auto object = HttpGetJsonObject(WorkspacePath(workspaceId, "volmarks/" + EncodeSegment(volmarkId)), &bearer);
    FetchedVolmarkInfo info;
    ReadVolmarkCommon(object, info);
    if (info.discoveryServiceEndpoint.empty())
        throw std::runtime_error("ResourceNotFoundError: Unable to fetch discovery endpoint for volmark");
    return info;
}

Auth::VolmarkLinkParams WebServiceClient::ConstructVolmarkLinkParams(const Auth::ServiceAccountLoginData& serviceLogin,
                                                                     const Auth::WorkspaceLoginData& workspaceLogin,
                                                                     const FetchedVolmarkInfo& info) const
{
    const SecureString accountKey = WebCryptoHelper::DecryptServiceAccountKeyGuarded(
        serviceLogin.eAccountKeyByServiceIdentitySecretKey, serviceLogin.serviceIdentitySecretKey);
    const SecureString memberPem =
        WebCryptoHelper::GetDecryptedMemberPrivateKeyPem(workspaceLogin.ePrivateKeyByUserKey, accountKey);
    const SecureString commonKey = WebCryptoHelper::DecryptWsCommonKey(
        workspaceLogin.eWorkspaceCommonKeyByInvitationKey, workspaceLogin.eInvitationPrivateKeyByMemberKey, memberPem);

    Auth::VolmarkLinkParams params;
    params.credentials.privateKey =
        ToSecureString(ToBase64SingleLine(std::string_view(memberPem.data(), memberPem.size())));
    params.credentials.workspaceCommonKey =
        ToSecureString(ToBase64SingleLine(std::string_view(commonKey.data(), commonKey.size())));
    params.credentials.token = workspaceLogin.token;
    params.credentials.volmarkId = info.id;
    params.discoveryServiceEndpoint = info.discoveryServiceEndpoint;
    params.hubDataEndpoints = info.hubDataEndpoints;
    return params;
}
} // namespace VelorNativeSdk
