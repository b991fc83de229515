#pragma once
// VelorNativeSdk::Daemon: the process-level object behind a daemon handle.
//
// Keeps the host's configuration beside a table of defaults (the two maps stay apart; each reader decides
// which wins), the account web-service client of the service account, the workspace login and the table
// of linked volmarks.
//
// Locks: the operation mutex serialises Start, Stop, Authenticate, LinkVolmark and UnlinkVolmark; the links
// mutex guards the links table and is always taken after the operation mutex. GetStatus takes only the
// links mutex, so a status query is never blocked by a long link or tear-down.
//
// The web-service client is replaced by Start and dropped by Stop: each call takes its own reference to
// the current client (under the client mutex, held only for the copy), so a restart on another thread
// never frees a client in use. Stop first cancels the client's calls in flight, then waits for the
// operation mutex: a login stuck on a slow server cannot hold a stop back.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <vector>

#include <Poco/AutoPtr.h>

namespace Poco::Util
{
class LayeredConfiguration;
}

#include "Crypto/SecureString.h"
#include "FileSystem/Auth/WebServiceRecords.h"
#include "Sdk/VolmarkInfo.h"

namespace VelorNativeSdk
{
class LinkContext;
class WebServiceClient;

class Daemon
{
public:
    using Configuration = std::map<std::string, std::string>;

    // The login of one service account into its workspace.
    struct WorkspaceContext
    {
        std::string workspaceId;
        std::string workspaceName;
        std::string serviceAccountName;
        SecureString accessToken;
        Auth::ServiceAccountLoginData serviceAccountLogin;
        Auth::WorkspaceLoginData workspaceLogin;
    };

    explicit Daemon(const Configuration& configuration);
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    void Start();
    void Stop();
    bool IsRunning() const { return m_running.load(); }
    Configuration GetStatus() const;

    // Logs the service account in to its workspace; replaces any earlier login. Needs a running daemon
    // and no linked volmark. The token holds the service identity's secret: it stays in wiped memory.
    WorkspaceContext Authenticate(const SecureString& token);
    std::vector<VolmarkInfo> ListVolmarks(const std::string& workspaceId);
    // Links one volmark by name or by id (exactly one of them); the root path "/" means none.
    std::shared_ptr<LinkContext> LinkVolmark(const std::string& workspaceId, const std::string& volmarkName,
                                             const std::string& volmarkId, const std::string& rootPath);
    void UnlinkVolmark(const std::string& volmarkId);
    // The link's layered configuration: the host's values (but "rootPath" and "configPath") over the
    // defaults, with "configPath" and "application.dir" moved to <configPath>/instances/<volmark id>/.
    Poco::AutoPtr<Poco::Util::LayeredConfiguration> BuildLinkConfiguration(const std::string& volmarkId) const;

    const Configuration& GetDefaults() const { return m_defaults; }
    const Configuration& GetHostConfiguration() const { return m_hostConfiguration; }
    // The host's value of `key` when it has one, else the default's, else `fallback`.
    std::string GetSetting(const std::string& key, const std::string& fallback = {}) const;

    static void CreateDefaultConfiguration(const Configuration& host, Configuration& defaults);
    // The built-in account web-service endpoint, unless "NIMBREL_WEBSERVICE_URL" is set and not empty.
    static std::string DefaultWebServiceUrl();
    // Rewrites the first "localhost" of an endpoint to "127.0.0.1" when "NIMBREL_RESOLVE_LOCALHOST" was set
    // and not empty at the first call in the process.
    static std::string ResolveLocalhost(const std::string& url);
    // Lowers the soft open-files limit to 100000 (or the hard limit, when lower) when it is above that.
    static void LimitOpenFiles();

    void SetUpProcessFileLogOnce() const;

private:
    void RequireRunning() const;
    std::shared_ptr<const WorkspaceContext> RequireContext() const;

    mutable std::mutex m_operationMutex;
    mutable std::mutex m_linksMutex;
    std::map<std::string, std::shared_ptr<LinkContext>> m_links;
    Configuration m_defaults;
    Configuration m_hostConfiguration;
    // The current client, or null while stopped; read through Client().
    std::shared_ptr<WebServiceClient> Client() const;
    mutable std::mutex m_clientMutex;
    std::shared_ptr<WebServiceClient> m_webServiceClient;
    std::shared_ptr<const WorkspaceContext> m_workspaceContext;
    std::atomic<bool> m_running{false};
};
} // namespace VelorNativeSdk
