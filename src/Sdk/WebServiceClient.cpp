#include "Sdk/WebServiceClient.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/NumberParser.h>
#include <Poco/URI.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "Common/Encoding/Base64.h"
#include "FileSystem/Auth/WebCryptoHelper.h"
#include "FileSystem/Auth/WebServiceResponseHelper.h"
#include "Platform/CaCertificates.h"
#include "Sdk/Api/LastError.h"
#include "Sdk/JsonNesting.h"

namespace VelorNativeSdk
{
namespace
{
constexpr long MAX_TIMEOUT_SECONDS = 7 * 24 * 3600;
constexpr const char* CANCELLED_TEXT = "HTTP request failed: the call was cancelled";

bool HasControlByte(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

// The trust of every TLS connection of the process: the system's CA bundle and the extra bundle.
CURLcode LoadTrust(CURL*, void* context, void*)
{
    loadCACertificates(static_cast<SSL_CTX*>(context));
    return CURLE_OK;
}

Poco::Dynamic::Var ParseJson(const std::string& text)
{
    if (!JsonNestingWithinLimit(text))
        throw std::runtime_error("Invalid JSON answer: nested deeper than " + std::to_string(MAX_JSON_NESTING) +
                                 " levels");
    Poco::JSON::Parser parser;
    return parser.parse(text);
}

// One call's libcurl handles, header list and collected body. The header list may hold the bearer
// token: it is wiped before it is freed.
struct Transfer
{
    explicit Transfer(size_t maxBody) : maxBodyBytes(maxBody)
    {
        easy = curl_easy_init();
        multi = curl_multi_init();
        if (!easy || !multi)
        {
            Release();
            throw std::runtime_error("HTTP request failed: libcurl could not be set up");
        }
    }
    ~Transfer() { Release(); }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    void AddHeader(const char* line)
    {
        curl_slist* appended = curl_slist_append(headers, line);
        if (!appended)
            throw std::bad_alloc();
        headers = appended;
    }

    static size_t Write(char* data, size_t size, size_t count, void* self)
    {
        auto* transfer = static_cast<Transfer*>(self);
        const size_t bytes = size * count;
        if (transfer->body.size() + bytes > transfer->maxBodyBytes)
        {
            transfer->overflow = true;
            return 0; // ends the transfer with a write error
        }
        transfer->body.append(data, bytes);
        return bytes;
    }

    void Release()
    {
        for (curl_slist* item = headers; item; item = item->next)
            OPENSSL_cleanse(item->data, std::strlen(item->data));
        curl_slist_free_all(headers);
        headers = nullptr;
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        easy = nullptr;
        multi = nullptr;
    }

    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    const size_t maxBodyBytes;
    std::string body;
    bool overflow = false;
    char errorText[CURL_ERROR_SIZE] = {};
};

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

WebServiceClient::WebServiceClient(std::string webServiceUrl, Limits limits)
    : m_webServiceUrl(std::move(webServiceUrl)), m_limits(limits)
{
    if (m_webServiceUrl.empty())
        throw std::invalid_argument("WebService URL cannot be empty");
    if (m_limits.timeoutSeconds <= 0 || m_limits.maxBodyBytes == 0)
        throw std::invalid_argument("WebService limits must be positive");
    static std::once_flag curlOnce;
    std::call_once(curlOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

WebServiceClient::~WebServiceClient() = default;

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

void WebServiceClient::Cancel()
{
    std::lock_guard<std::mutex> lock(m_callsMutex);
    m_cancelled.store(true);
    for (void* multi : m_calls)
        curl_multi_wakeup(static_cast<CURLM*>(multi));
}

std::string WebServiceClient::HttpRequest(const std::string& method, const std::string& path,
                                          const std::optional<std::string>& body, const SecureString* bearer) const
{
    std::string url;
    try
    {
        Poco::URI uri(m_webServiceUrl);
        // The base path as it was written (percent escapes kept), without its query and fragment.
        std::string requestPath = uri.getPathEtc();
        requestPath = requestPath.substr(0, requestPath.find_first_of("?#"));
        if (requestPath.empty() || requestPath.back() != '/')
            requestPath += '/';
        requestPath += path;

        const bool https = uri.getScheme() == "https";
        if (bearer && !https && !IsLoopbackHost(uri.getHost()))
            throw std::runtime_error("Refusing to send credentials over plain HTTP to " + uri.getHost());
        const std::string host =
            uri.getHost().find(':') != std::string::npos ? "[" + uri.getHost() + "]" : uri.getHost();
        url = (https ? "https://" : "http://") + host + ":" + std::to_string(uri.getPort()) + requestPath;
    }
    catch (const Poco::Exception& e)
    {
        throw std::runtime_error("HTTP request failed: " + e.displayText());
    }
    // A control byte in the request line or a header value would end the line it is on and start one of
    // the sender's choosing.
    if (HasControlByte(url))
        throw std::runtime_error("HTTP request failed: the request path holds a control character");
    if (bearer && HasControlByte(std::string_view(bearer->data(), bearer->size())))
        throw std::runtime_error("HTTP request failed: the bearer token holds a control character");
    if (m_cancelled.load())
        throw std::runtime_error(CANCELLED_TEXT);

    Transfer transfer(m_limits.maxBodyBytes);
    CURL* easy = transfer.easy;
    const std::string contentLength = "Content-Length: " + std::to_string(body ? body->size() : 0);
    transfer.AddHeader("Content-Type: application/json");
    transfer.AddHeader(contentLength.c_str());
    transfer.AddHeader("Nimbrel-Application: VelorPythonSDKBeta");
    transfer.AddHeader("Nimbrel-Platform: OSX");
    transfer.AddHeader("Expect:");
    if (bearer)
    {
        SecureString authorization("Authorization: Bearer ");
        authorization.append(bearer->data(), bearer->size());
        transfer.AddHeader(authorization.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "HEAD")
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    if (body)
    {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    // Straight to the host: the environment's proxy variables do not apply.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // The deadline covers the whole call: connection, TLS handshake, request, head and body.
    const long timeoutSeconds = std::min(m_limits.timeoutSeconds, MAX_TIMEOUT_SECONDS);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutSeconds * 1000L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeoutSeconds, 30L) * 1000L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Only the process's own trust (the system bundle and the extra bundle) applies.
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &LoadTrust);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::Write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorText);

    CURLcode code = CURLE_OK;
    bool cancelled = false;
    {
        std::lock_guard<std::mutex> lock(m_callsMutex);
        if (m_cancelled.load())
            throw std::runtime_error(CANCELLED_TEXT);
        m_calls.insert(transfer.multi);
    }
    curl_multi_add_handle(transfer.multi, easy);
    for (;;)
    {
        int running = 0;
        curl_multi_perform(transfer.multi, &running);
        if (m_cancelled.load())
        {
            cancelled = true;
            break;
        }
        if (running == 0)
            break;
        curl_multi_poll(transfer.multi, nullptr, 0, 1000, nullptr);
    }
    {
        std::lock_guard<std::mutex> lock(m_callsMutex);
        m_calls.erase(transfer.multi);
    }
    if (!cancelled)
    {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(transfer.multi, &left))
            if (message->msg == CURLMSG_DONE)
                code = message->data.result;
    }
    curl_multi_remove_handle(transfer.multi, easy);

    if (cancelled)
        throw std::runtime_error(CANCELLED_TEXT);
    if (transfer.overflow)
        throw std::runtime_error("HTTP request failed: the answer's body is longer than the limit of " +
                                 std::to_string(m_limits.maxBodyBytes) + " bytes (\"" + MAX_BODY_SETTING + "\")");
    if (code == CURLE_OPERATION_TIMEDOUT)
        throw std::runtime_error("HTTP request failed: no whole answer within the deadline of " +
                                 std::to_string(m_limits.timeoutSeconds) + " s (\"" + TIMEOUT_SETTING + "\")");
    if (code != CURLE_OK)
    {
        std::string text = "HTTP request failed: ";
        text += curl_easy_strerror(code);
        if (transfer.errorText[0] != '\0')
            text.append(": ").append(transfer.errorText);
        throw std::runtime_error(text);
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && status <= 299)
        return std::move(transfer.body);
    std::string message =
        StatusPrefix(static_cast<int>(status)) + method + " " + path + " failed (HTTP " + std::to_string(status) + ")";
    // The body is the server's text: quoted with its control bytes replaced (a NUL would end the
    // exception's text, a frame byte would forge the last error's layout) and up to a bound.
    if (!transfer.body.empty())
        message += ": " + Api::OutsideText(transfer.body, MAX_QUOTED_BODY_BYTES);
    throw std::runtime_error(message);
}

std::string WebServiceClient::HttpGet(const std::string& path, const SecureString* bearer) const
{
    return HttpRequest("GET", path, std::nullopt, bearer);
}

Poco::JSON::Object::Ptr WebServiceClient::HttpGetJsonObject(const std::string& path, const SecureString* bearer) const
{
    return ParseJson(HttpGet(path, bearer)).extract<Poco::JSON::Object::Ptr>();
}

Poco::JSON::Array::Ptr WebServiceClient::HttpGetJsonArray(const std::string& path, const SecureString* bearer) const
{
    return ParseJson(HttpGet(path, bearer)).extract<Poco::JSON::Array::Ptr>();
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
