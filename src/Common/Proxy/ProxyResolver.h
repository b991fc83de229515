// The proxy resolver: answers from an override text, from a configured helper program, or from the
// process environment (ProxyEnvironment.h), parsed from the syntax of proxy auto-configuration answers
// ("PROXY a:p; PROXY name:p; DIRECT").
//
//   override set         every target gets the override (a proxy, or DIRECT)
//   helper path given    the program at that absolute path is run with the target URL as its only
//                        argument; it prints the answer on standard output, diagnostics on standard
//                        error, and exits 0. Both pipes are read together (no deadlock on a full pipe);
//                        a run longer than the time-out is killed and its answer discarded.
//   otherwise            the standard proxy variables of the environment answer, in-process
//
// PROXY entries naming a host are resolved to all its addresses (system resolver), each kept with the
// name in `fqdn`. Answers are kept per target until a later successful answer replaces them.
//
// Threads: the owner calls the resolver from one thread at a time. Each asynchronous helper run has a
// thread of its own; it tells the observer when the helper has exited and never touches the maps.
// Destruction waits for running helpers (at most the time-out). No log line shows proxy credentials.
#pragma once

#include <chrono>
#include <future>
#include <optional>
#include <unordered_map>
#include <vector>

#include <Poco/Pipe.h>
#include <Poco/Process.h>

#include "Common/Logger/Logger.h"
#include "Common/Proxy/ProxyEnvironment.h"
#include "Common/Proxy/ProxyResolverBase.h"

class ProxyResolver : public ProxyResolverBase
{
public:
    static constexpr std::chrono::milliseconds DEFAULT_HELPER_TIMEOUT{30000};

    // One run of the helper (or of the environment source).
    struct ReadyResolver
    {
        int exitCode = 0;
        std::string output;
        std::string errors;
    };

    struct ProxyConfigContext
    {
        std::vector<TcpProxyConfig> configs;
        int16_t nextIndex = 0;
    };

    // `helperPath`: absolute path of a helper program, or "" to resolve from the environment.
    ProxyResolver(const std::string& name, const std::string& overrideText, const std::string& helperPath,
                  ProxyEnvironment::Reader environment = ProxyEnvironment::ReadProcessEnvironment,
                  std::chrono::milliseconds helperTimeout = DEFAULT_HELPER_TIMEOUT);
    ~ProxyResolver() override;

    void Resolve(const std::string& url) override;
    void ResolveAsync(const std::string& url, const std::shared_ptr<ProxyObserverBase>& observer) override;
    void ResolveAsync(const boost::asio::ip::tcp::endpoint& endpoint,
                      const std::shared_ptr<ProxyObserverBase>& observer) override;
    TcpProxyConfig GetNextConfig(const std::string& url) override;
    bool HasFallback(const std::string& url) override;
    bool HasOverride() const override { return m_overrideConfig.has_value(); }
    std::string GetName() const override { return m_name; }

    // "https://" + url unless the text contains "://".
    static std::string EnsureProtocol(const std::string& url);
    // The helper's location: the path when it is absolute, otherwise "" (relative paths are refused).
    static std::string GetResolverBinaryLocation(const std::string& path);
    // The DIRECT and PROXY entries of an answer, in order.
    static std::vector<std::string> ParsePacOutput(std::string output);

private:
    struct LaunchedProcess
    {
        Poco::ProcessHandle handle;
        Poco::Pipe outPipe;
        Poco::Pipe errPipe;
    };

    template <class... Args> void LogMessage(LogLevel level, const std::string& key, const Args&... args) const;

    void ParseOverride(const std::string& text);
    void ResolveOverrides(const std::string& key);
    void DoResolveAsync(const boost::asio::ip::tcp::endpoint& endpoint, const std::string& url,
                        const std::shared_ptr<ProxyObserverBase>& observer);
    ReadyResolver ResolveFromEnvironment(const std::string& key) const;
    LaunchedProcess LaunchProcess(const std::string& key) const;
    ReadyResolver CollectOutcome(LaunchedProcess& process, const std::string& key) const;
    bool CheckForResolverError(const std::string& key, int exitCode, const std::string& errors) const;
    void DoHandleReadyResolver(const std::string& key, const ReadyResolver& outcome);
    std::optional<ProxyConfigContext> ParseResolverOutput(const std::string& key, const std::string& output) const;
    std::vector<TcpProxyConfig> ResolveProxyEndpoint(const std::string& key, const std::string& entry) const;
    void LogParsedProxies(const std::string& key, const ProxyConfigContext& context) const;
    void PickUpFinished(const std::string& key);

    std::string m_name;
    Logger m_logger{"ProxyResolver"};
    std::optional<TcpProxyConfig> m_overrideConfig;
    std::optional<std::string> m_applicationPath;
    ProxyEnvironment::Reader m_environment;
    std::chrono::milliseconds m_helperTimeout;
    std::unordered_map<std::string, ProxyConfigContext> m_proxyConfigs;
    std::unordered_map<std::string, std::future<ReadyResolver>> m_pendingResolvers;
};
