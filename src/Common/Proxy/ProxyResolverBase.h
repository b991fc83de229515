// Through which proxies, in which order, should a connection to a target URL be tried?
//
// Answers are TcpProxyConfig values; the direct configuration (empty host) means "connect directly".
// Callers resolve a target (Resolve, or ResolveAsync with an observer), then take configurations one
// after another with GetNextConfig while HasFallback is true. Targets are keyed by URL; a text without
// "://" is read as "https://" + text. Not thread-safe: one owner thread calls it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "Common/Proxy/TcpProxyConfig.h"

class ProxyObserverBase;

class ProxyResolverBase
{
public:
    static const std::string DIRECT_CONNECTION; // "DIRECT"
    static const std::string ALL_ENDPOINTS;     // "*", the key of log lines about no single target

    virtual ~ProxyResolverBase() = default;
    // Resolves synchronously and keeps the answer; never throws for a failed resolution.
    virtual void Resolve(const std::string& url) = 0;
    // Starts a resolution; the observer (may be empty) is told when it has finished.
    virtual void ResolveAsync(const std::string& url, const std::shared_ptr<ProxyObserverBase>& observer) = 0;
    virtual void ResolveAsync(const boost::asio::ip::tcp::endpoint& endpoint,
                              const std::shared_ptr<ProxyObserverBase>& observer) = 0;
    // The next configuration to try; the direct one when nothing is known for the target. After the
    // last one the list starts again from its first.
    virtual TcpProxyConfig GetNextConfig(const std::string& url) = 0;
    // Whether GetNextConfig has a configuration left since the list last started from its beginning.
    virtual bool HasFallback(const std::string& url) = 0;
    virtual bool HasOverride() const = 0;
    virtual std::string GetName() const = 0;
};

// Builds a resolver from its name and override text; what the daemon hands to transports and engines.
using ProxyResolverBuilder =
    std::function<std::unique_ptr<ProxyResolverBase>(const std::string& name, const std::string& overrideText)>;

// A ProxyResolver with the given name and override. It runs the helper program set by
// SetDefaultProxyHelperPath when there is one, and resolves from the process environment otherwise.
std::unique_ptr<ProxyResolverBase> DefaultProxyResolverBuilder(const std::string& name,
                                                               const std::string& overrideText);

// The configuration key whose value is the absolute path of a proxy helper program.
constexpr const char* PROXY_HELPER_PATH_SETTING = "proxy.resolverHelperPath";

// The helper program of resolvers built from now on by DefaultProxyResolverBuilder ("" for none).
// Thread-safe. Only an absolute path is ever run.
void SetDefaultProxyHelperPath(const std::string& path);
std::string GetDefaultProxyHelperPath();
