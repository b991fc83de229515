#include "Sdk/Daemon.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include <openssl/crypto.h>

#include <Poco/Environment.h>
#include <Poco/File.h>
#include <Poco/NumberParser.h>
#include <Poco/Path.h>
#include <Poco/Util/LayeredConfiguration.h>
#include <Poco/Util/MapConfiguration.h>

#include "Client/LinkToFileSystemParams.h"
#include "Common/BasicTypes/Uuid.h"
#include "Common/Encoding/Base64.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Logger/Logging.h"
#include "Common/Utils/Singleton.h"
#include "Common/Volmark/ExecutableVersion.h"
#include "Crypto/SecureBase64.h"
#include "Crypto/VerifyParameters.h"
#include "FileSystem/Client/FileSystemClientLibrary.h"
#include "KeyStore/KeyStoreLibrary.h"
#include "ObjectStore/ObjectStoreLibrary.h"
#include "ObjectStore/S3/AwsSdkManager.h"
#include "Platform/CaCertificates.h"
#include "Platform/PocoSsl.h"
#include "Sdk/AlreadyLinkedError.h"
#include "Sdk/LinkContext.h"
#include "Sdk/WebServiceClient.h"

namespace VelorNativeSdk
{
namespace
{
constexpr const char* APPLICATION_NAME = "PythonNimbrel";
constexpr const char* TELEMETRY_NAME = "VelorPythonSDK";
// The built-in account web-service endpoint; deployments and tests name theirs through
// "NIMBREL_WEBSERVICE_URL" or the "webservice.url" setting.
constexpr const char* BUILT_IN_WEBSERVICE_URL = "https://webservice.nimbrel.invalid/api/v2";
constexpr rlim_t MAX_OPEN_FILES = 100000;

std::string AsDirectory(const std::string& path)
{
    Poco::Path p(path);
    p.makeDirectory();
    return p.toString();
}

std::string InnerMessage(const std::exception& e)
{
    return GetExceptionInnerWhat(e);
}

std::once_flag g_awsOnce;

// A whole positive number setting, else its default; anything else fails with a text naming the setting.
uint64_t PositiveSetting(const Daemon& daemon, const char* key, uint64_t fallback)
{
    const std::string text = daemon.GetSetting(key);
    if (text.empty())
        return fallback;
    uint64_t value = 0;
    if (!Poco::NumberParser::tryParseUnsigned64(text, value) || value == 0)
        throw std::invalid_argument("\"" + std::string(key) + "\" must be a whole number above 0, not \"" + text +
                                    "\"");
    return value;
}

LinkToFileSystemParams MakeLinkParams(const WebServiceClient::FetchedVolmarkInfo& info, const std::string& identifier,
                                      const std::string& workspaceName, const std::string& rootPath,
                                      const Auth::VolmarkLinkParams& link, const std::string& webServiceUrl)
{
    LinkToFileSystemParams params;
    params.fileSystemName = info.legacyVolmarkName.empty() ? identifier + "." + workspaceName : info.legacyVolmarkName;
    if (!rootPath.empty() && rootPath != "/" && rootPath != "\\")
        params.rootPath = rootPath;
    params.noMount = true;
    params.rendezvousAddress = Daemon::ResolveLocalhost(link.discoveryServiceEndpoint);
    for (const auto& endpoint : link.hubDataEndpoints)
        params.hubEndpoints.push_back(Daemon::ResolveLocalhost(endpoint));
    params.credentials.privateKey =
        SecureFromBase64(std::string_view(link.credentials.privateKey.data(), link.credentials.privateKey.size()));
    params.credentials.workspaceCommonKey = SecureFromBase64(
        std::string_view(link.credentials.workspaceCommonKey.data(), link.credentials.workspaceCommonKey.size()));
    params.credentials.token = link.credentials.token;
    params.credentials.volmarkId = info.id;
    params.credentials.webServiceUrl = webServiceUrl;
    return params;
}
} // namespace

void Daemon::LimitOpenFiles()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= MAX_OPEN_FILES)
        return;
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, MAX_OPEN_FILES);
    setrlimit(RLIMIT_NOFILE, &limit); // a refusal leaves the limit as it was
}

Daemon::Daemon(const Configuration& configuration)
{
    try
    {
        LimitOpenFiles();
        m_hostConfiguration = configuration;
        CreateDefaultConfiguration(m_hostConfiguration, m_defaults);
        // Each area registers its debug actions and logger hooks before anything can use them.
        InitKeyStoreLibrary();
        InitObjectStoreLibrary();
        InitFileSystemClientLibrary();
        std::call_once(g_awsOnce, [] { AwsSdkManager::InitApi(); });
    }
    catch (const std::exception& e)
    {
        throw std::runtime_error("Failed to initialize daemon: " + InnerMessage(e));
    }
    catch (...)
    {
        throw std::runtime_error("Failed to initialize daemon: Unknown error");
    }
}

Daemon::~Daemon()
{
    if (m_running.load())
    {
        try
        {
            Stop();
        }
        catch (...)
        {
        }
    }
}

std::string Daemon::DefaultWebServiceUrl()
{
    const char* fromEnvironment = std::getenv("NIMBREL_WEBSERVICE_URL");
    if (fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    return BUILT_IN_WEBSERVICE_URL;
}

void Daemon::CreateDefaultConfiguration(const Configuration& host, Configuration& defaults)
{
    const std::string workingDir = Poco::Path::current();
    const auto hostValue = [&host](const char* key) -> const std::string*
    {
        auto it = host.find(key);
        return it == host.end() ? nullptr : &it->second;
    };

    defaults["application.baseName"] = APPLICATION_NAME;
    defaults["application.path"] = workingDir;
    defaults["application.executableDir"] = workingDir;
    defaults["application.executablePath"] = workingDir;
    defaults["application.executableName"] = APPLICATION_NAME;
    defaults["application.executableBaseName"] = APPLICATION_NAME;
    defaults["system.osArchitecture"] = Poco::Environment::osArchitecture();
    defaults["system.nodeName"] = Poco::Environment::nodeName();
    defaults["system.currentDir"] = workingDir;
    defaults["system.pid"] = std::to_string(getpid());
    defaults["instanceId"] = "0";
    const std::string* rootPath = hostValue("rootPath");
    defaults["rootPath"] = AsDirectory(rootPath ? *rootPath : workingDir);
    const std::string* configPath = hostValue("configPath");
    defaults["configPath"] = AsDirectory(configPath ? *configPath : workingDir);
    defaults["application.dir"] = defaults["configPath"];
    defaults["telemetry.component"] = TELEMETRY_NAME;
    defaults["telemetry.application"] = TELEMETRY_NAME;
    defaults["telemetry.componentVersion"] = ExecutableVersion::current.GetVersionText() + "-beta";
    defaults["logFormat"] = "default";
    if (!hostValue("fs.cache.size"))
        defaults["fs.cache.size"] = "1024";
    defaults["resetLocalFs"] = "true";
    if (!hostValue("webservice.url"))
        defaults["webservice.url"] = DefaultWebServiceUrl();
}

std::string Daemon::GetSetting(const std::string& key, const std::string& fallback) const
{
    if (auto it = m_hostConfiguration.find(key); it != m_hostConfiguration.end())
        return it->second;
    if (auto it = m_defaults.find(key); it != m_defaults.end())
        return it->second;
    return fallback;
}

std::string Daemon::ResolveLocalhost(const std::string& url)
{
    static const bool enabled = []
    {
        const char* value = std::getenv("NIMBREL_RESOLVE_LOCALHOST");
        return value && *value;
    }();
    if (!enabled)
        return url;
    std::string result = url;
    if (auto pos = result.find("localhost"); pos != std::string::npos)
        result.replace(pos, 9, "127.0.0.1");
    return result;
}

void Daemon::SetUpProcessFileLogOnce() const
{
    static std::once_flag once;
    std::call_once(once,
                   [this]
                   {
                       Poco::Path dir(m_defaults.at("configPath"));
                       dir.makeDirectory();
                       Poco::File(dir).createDirectories();
                       Poco::Path file(dir);
                       file.setBaseName(m_defaults.at("application.executableBaseName"));
                       file.setExtension("log");
                       Singleton<Logging>::Instance().DoSetupFileLog(file.toString(), 10);
                   });
}

void Daemon::Start()
{
    std::lock_guard<std::mutex> operation(m_operationMutex);
    if (m_running.load())
        throw std::runtime_error("Daemon is already running. Call Stop() first.");
    try
    {
        SetUpProcessFileLogOnce();
        // A deployment may trust a CA of its own beside the system's ("ssl.extraCaBundle").
        const std::string extraBundle = GetSetting(CaCertificates::SSL_EXTRA_CA_BUNDLE_SETTING);
        if (!extraBundle.empty())
            CaCertificates::SetExtraBundle(extraBundle);
        // Hub connections trust only the build's CA list, or the whole of a bundle the deployment names
        // ("ssl.hubCaBundle"); a named bundle that cannot be read or holds no certificate fails the start.
        const std::string hubBundle = GetSetting(HUB_CA_BUNDLE_SETTING);
        if (hubBundle.empty())
            ResetHubCertificateAuthorityList();
        else
            LoadHubCertificateAuthorityBundle(hubBundle);
        InitializePocoSsl();
        const std::string endpoint = ResolveLocalhost(GetSetting("webservice.url", BUILT_IN_WEBSERVICE_URL));
        WebServiceClient::Limits limits = WebServiceClient::DEFAULT_LIMITS;
        limits.timeoutSeconds = static_cast<long>(
            PositiveSetting(*this, WebServiceClient::TIMEOUT_SETTING, WebServiceClient::DEFAULT_TIMEOUT_SECONDS));
        limits.maxBodyBytes = static_cast<size_t>(
            PositiveSetting(*this, WebServiceClient::MAX_BODY_SETTING, WebServiceClient::DEFAULT_MAX_BODY_BYTES));
        auto client = std::make_shared<WebServiceClient>(endpoint, limits);
        std::lock_guard<std::mutex> lock(m_clientMutex);
        m_webServiceClient = std::move(client);
    }
    catch (const std::exception& e)
    {
        throw std::runtime_error("Failed to start daemon: " + InnerMessage(e));
    }
    m_running.store(true);
}

std::shared_ptr<WebServiceClient> Daemon::Client() const
{
    std::lock_guard<std::mutex> lock(m_clientMutex);
    if (!m_webServiceClient)
        throw std::runtime_error("Daemon is not running. Call Start() first.");
    return m_webServiceClient;
}

void Daemon::Stop()
{
    // Calls in flight hold the operation mutex (a login, a link); cancelling them first lets this stop
    // take it without waiting for a slow server.
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        if (m_webServiceClient)
            m_webServiceClient->Cancel();
    }
    std::lock_guard<std::mutex> operation(m_operationMutex);
    if (!m_running.load())
        throw std::runtime_error("Daemon is not running. Call Start() first.");

    std::vector<std::shared_ptr<LinkContext>> links;
    {
        std::lock_guard<std::mutex> lock(m_linksMutex);
        for (auto& [id, link] : m_links)
            links.push_back(std::move(link));
        m_links.clear();
    }

    std::string failures;
    for (const auto& link : links)
    {
        try
        {
            link->TearDown();
        }
        catch (const std::exception& e)
        {
            failures += " " + link->GetVolmarkId() + ": " + InnerMessage(e) + ";";
        }
    }
    links.clear();
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        m_webServiceClient.reset();
    }
    m_running.store(false);
    if (!failures.empty())
        throw std::runtime_error("Failed to stop daemon:" + failures);
}

Daemon::Configuration Daemon::GetStatus() const
{
    Configuration status;
    const auto flag = [](bool value) { return value ? std::string("true") : std::string("false"); };
    status["running"] = flag(m_running.load());
    const auto context = std::atomic_load(&m_workspaceContext);
    status["authenticated"] = flag(context != nullptr);
    if (context)
    {
        status["workspace_id"] = context->workspaceId;
        status["workspace_name"] = context->workspaceName;
        status["service_account"] = context->serviceAccountName;
    }

    std::lock_guard<std::mutex> lock(m_linksMutex);
    status["linked"] = flag(!m_links.empty());
    status["linked_count"] = std::to_string(m_links.size());
    for (const auto& [id, link] : m_links)
    {
        const std::string prefix = "volmark." + id + ".";
        status[prefix + "identifier"] = link->GetIdentifier();
        try
        {
            const auto linkStatus = link->GetStatus();
            status[prefix + "user"] = linkStatus.user;
            status[prefix + "is_admin"] = flag(linkStatus.isAdmin);
        }
        catch (...)
        {
        }
    }
    if (m_links.size() == 1)
    {
        const auto& [id, link] = *m_links.begin();
        status["volmark_id"] = id;
        status["volmark_identifier"] = link->GetIdentifier();
        try
        {
            const auto linkStatus = link->GetStatus();
            status["user"] = linkStatus.user;
            status["mount_point"] = linkStatus.mountPoint;
            status["is_admin"] = flag(linkStatus.isAdmin);
        }
        catch (...)
        {
        }
    }
    return status;
}

void Daemon::RequireRunning() const
{
    if (!m_running.load())
        throw std::runtime_error("Daemon is not running. Call Start() first.");
}

std::shared_ptr<const Daemon::WorkspaceContext> Daemon::RequireContext() const
{
    auto context = std::atomic_load(&m_workspaceContext);
    if (!context)
        throw std::runtime_error("Not authenticated. Call Authenticate() with service account token first.");
    return context;
}

Daemon::WorkspaceContext Daemon::Authenticate(const SecureString& token)
{
    std::lock_guard<std::mutex> operation(m_operationMutex);
    RequireRunning();
    {
        std::lock_guard<std::mutex> lock(m_linksMutex);
        if (!m_links.empty())
            throw std::runtime_error("Unlink all volmarks before re-authenticating.");
    }
    if (token.empty())
        VELOR_THROW(InvalidArgumentException("Service account token cannot be empty"));
    try
    {
        const auto client = Client();
        auto context = std::make_shared<WorkspaceContext>();
        context->serviceAccountLogin = client->LogInServiceAccount(token);
        context->workspaceLogin = client->LogInServiceAccountToWorkspace(context->serviceAccountLogin);
        const auto& bearer = context->workspaceLogin.token;
        const auto workspace = client->FetchWorkspaceData(context->serviceAccountLogin.workspaceId, bearer);
        client->FetchCurrentMember(context->serviceAccountLogin.workspaceId, bearer);
        context->workspaceId = workspace.id;
        context->workspaceName = workspace.name;
        context->accessToken = bearer;
        try
        {
            context->serviceAccountName = client->FetchServiceAccountData(bearer).name;
        }
        catch (const std::exception&)
        {
            context->serviceAccountName = "service-account";
        }
        std::atomic_store(&m_workspaceContext, std::shared_ptr<const WorkspaceContext>(context));
        return *context;
    }
    catch (const std::exception& e)
    {
        throw std::runtime_error("Authentication failed: " + InnerMessage(e));
    }
}

std::vector<VolmarkInfo> Daemon::ListVolmarks(const std::string& workspaceId)
{
    RequireRunning();
    const auto context = RequireContext();
    try
    {
        const auto client = Client();
        std::vector<VolmarkInfo> volmarks;
        for (auto& item : client->ListVolmarks(workspaceId, context->accessToken))
            volmarks.push_back({item.id, item.name, item.createdAt, item.totalBytes});
        return volmarks;
    }
    catch (const std::exception& e)
    {
        throw std::runtime_error("Failed to list volmarks: " + InnerMessage(e));
    }
}

std::shared_ptr<LinkContext> Daemon::LinkVolmark(const std::string& workspaceId, const std::string& volmarkName,
                                                 const std::string& volmarkId, const std::string& rootPath)
{
    std::lock_guard<std::mutex> operation(m_operationMutex);
    RequireRunning();
    const auto context = RequireContext();
    if (volmarkName.empty() && volmarkId.empty())
        VELOR_THROW(InvalidArgumentException("Must provide either volmarkName or volmarkId"));
    if (!volmarkName.empty() && !volmarkId.empty())
        VELOR_THROW(InvalidArgumentException("Cannot provide both volmarkName and volmarkId"));
    try
    {
        const auto client = Client();
        const bool byName = !volmarkName.empty();
        const auto info = byName ? client->FetchVolmarkInfoByName(workspaceId, volmarkName, context->accessToken)
                                 : client->FetchVolmarkInfoById(workspaceId, volmarkId, context->accessToken);
        {
            std::lock_guard<std::mutex> lock(m_linksMutex);
            if (m_links.count(info.id))
                throw AlreadyLinkedError(info.id);
        }
        // The id names the link's instance directory: only a UUID may become part of that path.
        try
        {
            ToUuid(info.id);
        }
        catch (const std::exception&)
        {
            VELOR_THROW(InvalidArgumentException("The web service returned an invalid volmark id"), info.id);
        }
        const auto linkParams =
            client->ConstructVolmarkLinkParams(context->serviceAccountLogin, context->workspaceLogin, info);
        const std::string identifier = byName ? volmarkName : volmarkId;
        const LinkToFileSystemParams params =
            MakeLinkParams(info, identifier, context->workspaceName, rootPath, linkParams, client->GetWebServiceUrl());
        auto link = std::make_shared<LinkContext>(info.id, identifier, context->serviceAccountName,
                                                  BuildLinkConfiguration(info.id));
        // A failed link has stopped its client daemon already; the context is dropped with this frame.
        link->Link(params);
        {
            std::lock_guard<std::mutex> lock(m_linksMutex);
            m_links[info.id] = link;
        }
        return link;
    }
    catch (const AlreadyLinkedError&)
    {
        throw;
    }
    catch (const std::exception& e)
    {
        throw std::runtime_error("Failed to link to volmark: " + InnerMessage(e));
    }
}

Poco::AutoPtr<Poco::Util::LayeredConfiguration> Daemon::BuildLinkConfiguration(const std::string& volmarkId) const
{
    Poco::AutoPtr<Poco::Util::LayeredConfiguration> layered(new Poco::Util::LayeredConfiguration);
    Poco::AutoPtr<Poco::Util::MapConfiguration> defaults(new Poco::Util::MapConfiguration);
    for (const auto& [key, value] : m_defaults)
        defaults->setString(key, value);
    Poco::Path instanceDir(m_defaults.at("configPath"));
    instanceDir.makeDirectory();
    instanceDir.pushDirectory("instances");
    instanceDir.pushDirectory(volmarkId);
    defaults->setString("configPath", instanceDir.toString());
    defaults->setString("application.dir", instanceDir.toString());
    layered->add(defaults, 0, false);

    Poco::AutoPtr<Poco::Util::MapConfiguration> host(new Poco::Util::MapConfiguration);
    for (const auto& [key, value] : m_hostConfiguration)
        if (key != "rootPath" && key != "configPath")
            host->setString(key, value);
    layered->add(host, 0, true);
    return layered;
}

void Daemon::UnlinkVolmark(const std::string& volmarkId)
{
    std::lock_guard<std::mutex> operation(m_operationMutex);
    RequireRunning();
    std::shared_ptr<LinkContext> link;
    {
        std::lock_guard<std::mutex> lock(m_linksMutex);
        auto it = m_links.find(volmarkId);
        if (it == m_links.end())
            throw std::runtime_error("Not linked to volmark " + volmarkId + ".");
        link = std::move(it->second);
        m_links.erase(it);
    }
    try
    {
        link->TearDown();
    }
    catch (const std::exception& e)
    {
        throw std::runtime_error("Failed to unlink from volmark: " + InnerMessage(e));
    }
}
} // namespace VelorNativeSdk
