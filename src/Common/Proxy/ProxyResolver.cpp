#include "Common/Proxy/ProxyResolver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include <Poco/File.h>
#include <Poco/String.h>
#include <Poco/URI.h>
#include <boost/algorithm/string/trim.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"
#include "Common/Proxy/ProxyObserverBase.h"

const std::string ProxyResolverBase::DIRECT_CONNECTION = "DIRECT";
const std::string ProxyResolverBase::ALL_ENDPOINTS = "*";

namespace
{
std::mutex g_helperMutex;
std::string g_helperPath;
} // namespace

void SetDefaultProxyHelperPath(const std::string& path)
{
    std::lock_guard lock(g_helperMutex);
    g_helperPath = path;
}

std::string GetDefaultProxyHelperPath()
{
    std::lock_guard lock(g_helperMutex);
    return g_helperPath;
}

std::unique_ptr<ProxyResolverBase> DefaultProxyResolverBuilder(const std::string& name, const std::string& overrideText)
{
    return std::make_unique<ProxyResolver>(name, overrideText, GetDefaultProxyHelperPath());
}

namespace
{

std::string InnerText(const std::exception& e)
{
    return GetExceptionInnerWhat(e);
}

bool IsIpLiteral(std::string host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    boost::system::error_code ec;
    boost::asio::ip::make_address(host, ec);
    return !ec;
}

bool IsNoEndpoint(const boost::asio::ip::tcp::endpoint& endpoint)
{
    return endpoint.address().is_v4() && endpoint.address().to_v4().to_uint() == 0 && endpoint.port() == 0;
}

std::string EndpointText(const boost::asio::ip::tcp::endpoint& endpoint)
{
    const auto& address = endpoint.address();
    const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return host + ":" + std::to_string(endpoint.port());
}

} // namespace

template <class... Args>
void ProxyResolver::LogMessage(LogLevel level, const std::string& key, const Args&... args) const
{
    if (m_logger.IsEnabled(level))
        m_logger.LogUnconditional(level, m_name, " | ", MaskProxyCredentials(key), " | ", args...);
}

ProxyResolver::ProxyResolver(const std::string& name, const std::string& overrideText, const std::string& helperPath,
                             ProxyEnvironment::Reader environment, std::chrono::milliseconds helperTimeout)
    : m_name(name), m_environment(std::move(environment)), m_helperTimeout(helperTimeout)
{
    LogMessage(LogLevel::Debug, ALL_ENDPOINTS, "Starting...");
    ParseOverride(overrideText);
    if (!helperPath.empty())
        m_applicationPath = helperPath;
}

ProxyResolver::~ProxyResolver()
{
    LogMessage(LogLevel::Debug, ALL_ENDPOINTS, "Stopping...");
    m_pendingResolvers.clear(); // waits for running helpers; each is bounded by the time-out
    LogMessage(LogLevel::Debug, ALL_ENDPOINTS, "Stopped");
}

std::string ProxyResolver::EnsureProtocol(const std::string& url)
{
    return url.find("://") == std::string::npos ? "https://" + url : url;
}

std::string ProxyResolver::GetResolverBinaryLocation(const std::string& path)
{
    // Only a program the configuration names by its absolute path is ever run: a relative name would be
    // looked up in places an attacker may control.
    return !path.empty() && path[0] == '/' ? path : std::string();
}

void ProxyResolver::ParseOverride(const std::string& text)
{
    if (text.empty())
        return;
    if (text == DIRECT_CONNECTION)
    {
        m_overrideConfig = TcpProxyConfig();
        LogMessage(LogLevel::Debug, ALL_ENDPOINTS, "Parsed override: ", DIRECT_CONNECTION);
        return;
    }
    try
    {
        TcpProxyConfig config(text, "");
        if (config.GetProxyHost().empty())
        {
            LogMessage(LogLevel::Warning, ALL_ENDPOINTS, "Empty proxy host");
            return;
        }
        LogMessage(LogLevel::Info, ALL_ENDPOINTS, "Parsed override: ", config.ToLoggableString());
        m_overrideConfig = std::move(config);
    }
    catch (const std::exception& e)
    {
        LogMessage(LogLevel::Warning, ALL_ENDPOINTS, "Could not parse override ", MaskProxyCredentials(text),
                   InnerText(e));
    }
}

void ProxyResolver::ResolveOverrides(const std::string& key)
{
    m_proxyConfigs[key] = ProxyConfigContext{{*m_overrideConfig}, 0};
}

void ProxyResolver::Resolve(const std::string& url)
{
    const std::string key = EnsureProtocol(url);
    if (m_overrideConfig)
    {
        ResolveOverrides(key);
        return;
    }
    try
    {
        if (!m_applicationPath)
        {
            DoHandleReadyResolver(key, ResolveFromEnvironment(key));
            return;
        }
        LaunchedProcess process = LaunchProcess(key);
        DoHandleReadyResolver(key, CollectOutcome(process, key));
    }
    catch (const std::exception& e)
    {
        LogMessage(LogLevel::Warning, key, InnerText(e));
    }
}

void ProxyResolver::ResolveAsync(const std::string& url, const std::shared_ptr<ProxyObserverBase>& observer)
{
    DoResolveAsync(boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::any(), 0), url, observer);
}

void ProxyResolver::ResolveAsync(const boost::asio::ip::tcp::endpoint& endpoint,
                                 const std::shared_ptr<ProxyObserverBase>& observer)
{
    DoResolveAsync(endpoint, "", observer);
}

void ProxyResolver::DoResolveAsync(const boost::asio::ip::tcp::endpoint& endpoint, const std::string& url,
                                   const std::shared_ptr<ProxyObserverBase>& observer)
{
    const std::string key = EnsureProtocol(IsNoEndpoint(endpoint) ? url : EndpointText(endpoint));
    if (m_overrideConfig)
    {
        ResolveOverrides(key);
        if (observer)
            observer->OnResolved(endpoint);
        return;
    }
    if (!m_applicationPath)
    {
        // The environment answers at once: no thread is needed, and the observer is told on this
        // thread, as for an override.
        try
        {
            DoHandleReadyResolver(key, ResolveFromEnvironment(key));
        }
        catch (const std::exception& e)
        {
            LogMessage(LogLevel::Warning, key, InnerText(e));
        }
        if (observer)
            observer->OnResolved(endpoint);
        return;
    }
    const auto pending = m_pendingResolvers.find(key);
    if (pending != m_pendingResolvers.end())
    {
        if (pending->second.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return; // one resolution per target at a time
        PickUpFinished(key);
    }
    try
    {
        auto process = std::make_shared<LaunchedProcess>(LaunchProcess(key));
        m_pendingResolvers[key] = std::async(std::launch::async,
                                             [this, process, endpoint, key, observer]
                                             {
                                                 ReadyResolver outcome;
                                                 try
                                                 {
                                                     outcome = CollectOutcome(*process, key);
                                                 }
                                                 catch (const std::exception& e)
                                                 {
                                                     outcome = ReadyResolver{-1, {}, InnerText(e)};
                                                 }
                                                 if (observer)
                                                     observer->OnResolved(endpoint);
                                                 return outcome;
                                             });
    }
    catch (const std::exception& e)
    {
        LogMessage(LogLevel::Warning, key, InnerText(e));
    }
}

ProxyResolver::ReadyResolver ProxyResolver::ResolveFromEnvironment(const std::string& key) const
{
    return ReadyResolver{0, ProxyEnvironment::Answer(key, m_environment), {}};
}

ProxyResolver::LaunchedProcess ProxyResolver::LaunchProcess(const std::string& key) const
{
    const std::string location = GetResolverBinaryLocation(m_applicationPath.value_or(""));
    if (location.empty())
        VELOR_THROW(InvalidStateException("Failed to resolve ProxyResolver location."));
    LogMessage(LogLevel::Debug, key, "ProxyResolver location: ", location);
    if (!Poco::File(location).exists())
        VELOR_THROW(InvalidStateException("Failed to detect ProxyResolver location."));
    LogMessage(LogLevel::Debug, key, "Trying to resolve proxy");
    Poco::Pipe outPipe;
    Poco::Pipe errPipe;
    Poco::ProcessHandle handle = Poco::Process::launch(location, {key}, nullptr, &outPipe, &errPipe);
    return LaunchedProcess{handle, outPipe, errPipe};
}

ProxyResolver::ReadyResolver ProxyResolver::CollectOutcome(LaunchedProcess& process, const std::string& key) const
{
    // Both pipes are drained together, so a helper that fills one of them cannot stall the other; the
    // whole run, output and exit included, is bounded by the time-out.
    const auto deadline = std::chrono::steady_clock::now() + m_helperTimeout;
    ReadyResolver outcome;
    struct Stream
    {
        int fd;
        std::string* text;
        bool open;
    };
    Stream streams[2] = {{process.outPipe.readHandle(), &outcome.output, true},
                         {process.errPipe.readHandle(), &outcome.errors, true}};
    bool timedOut = false;
    char buffer[8192];
    while (streams[0].open || streams[1].open)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            timedOut = true;
            break;
        }
        pollfd fds[2];
        int count = 0;
        Stream* polled[2];
        for (auto& stream : streams)
            if (stream.open)
            {
                fds[count] = pollfd{stream.fd, POLLIN, 0};
                polled[count++] = &stream;
            }
        const int ready = ::poll(fds, count, static_cast<int>(left.count()));
        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            LogMessage(LogLevel::Error, key, "Cannot read process output: ", std::strerror(errno));
            break;
        }
        for (int i = 0; i < count; ++i)
        {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof(buffer));
            if (n > 0)
                polled[i]->text->append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                polled[i]->open = false;
        }
    }
    while (!timedOut)
    {
        const int code = process.handle.tryWait();
        if (code != -1)
        {
            outcome.exitCode = code;
            return outcome;
        }
        if (std::chrono::steady_clock::now() >= deadline)
        {
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    try
    {
        Poco::Process::kill(process.handle);
    }
    catch (const std::exception&)
    {
        // It may have exited just now; waiting below collects it either way.
    }
    process.handle.wait();
    outcome.exitCode = -1;
    outcome.errors += (outcome.errors.empty() ? "" : "\n") + std::string("ProxyResolver timed out after ") +
                      std::to_string(m_helperTimeout.count()) + " ms";
    return outcome;
}

bool ProxyResolver::CheckForResolverError(const std::string& key, int exitCode, const std::string& errors) const
{
    if (exitCode == 0 && errors.empty())
        return false;
    LogMessage(LogLevel::Warning, key, "Proxy resolver finished with error(s): ", exitCode, " -> ", errors);
    return exitCode != 0;
}

void ProxyResolver::DoHandleReadyResolver(const std::string& key, const ReadyResolver& outcome)
{
    if (CheckForResolverError(key, outcome.exitCode, outcome.errors))
        return;
    auto context = ParseResolverOutput(key, outcome.output);
    if (!context)
        return;
    LogParsedProxies(key, *context);
    m_proxyConfigs[key] = std::move(*context);
}

std::vector<std::string> ProxyResolver::ParsePacOutput(std::string output)
{
    std::erase(output, '\n');
    boost::algorithm::trim(output);
    std::vector<std::string> entries;
    if (output.empty())
        return entries;
    size_t start = 0;
    while (start <= output.size())
    {
        auto end = output.find(';', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string entry = boost::algorithm::trim_copy(output.substr(start, end - start));
        start = end + 1;
        if (entry == DIRECT_CONNECTION)
            entries.push_back(entry);
        else if (entry.rfind("PROXY ", 0) == 0)
            entries.push_back(entry.substr(6));
    }
    return entries;
}

std::optional<ProxyResolver::ProxyConfigContext> ProxyResolver::ParseResolverOutput(const std::string& key,
                                                                                    const std::string& output) const
{
    const auto entries = ParsePacOutput(output);
    if (entries.empty())
        return std::nullopt;
    ProxyConfigContext context;
    for (const auto& entry : entries)
    {
        if (entry == DIRECT_CONNECTION)
        {
            context.configs.emplace_back();
            continue;
        }
        try
        {
            for (auto& config : ResolveProxyEndpoint(key, entry))
            {
                LogMessage(LogLevel::Debug, key, "Cached config: ", config.ToLoggableString());
                context.configs.push_back(std::move(config));
            }
        }
        catch (const std::exception& e)
        {
            LogMessage(LogLevel::Warning, key, "Skipping proxy configuration: ", MaskProxyCredentials(entry),
                       ". Reason: ", "*** ", InnerText(e));
        }
    }
    if (context.configs.empty())
    {
        LogMessage(LogLevel::Warning, key, "No proxy configs resolved from PAC output");
        return std::nullopt;
    }
    return context;
}

std::vector<TcpProxyConfig> ProxyResolver::ResolveProxyEndpoint(const std::string& key, const std::string& entry) const
{
    std::vector<TcpProxyConfig> result;
    const std::string proxyText = entry.find("://") == std::string::npos ? "http://" + entry : entry;
    Poco::URI uri;
    try
    {
        uri = Poco::URI(proxyText);
    }
    catch (const std::exception&)
    {
        LogMessage(LogLevel::Debug, key, "Invalid proxy URI");
        return result;
    }
    const std::string host = uri.getHost();
    if (host.empty())
    {
        LogMessage(LogLevel::Debug, key, "Empty proxy host");
        return result;
    }
    if (Poco::icompare(uri.getScheme(), "http") != 0)
    {
        LogMessage(LogLevel::Debug, key, "Unsupported tcp proxy scheme: ", uri.getScheme());
        return result;
    }
    if (IsIpLiteral(host))
    {
        LogMessage(LogLevel::Debug, key, "Proxy host is already an IP: ", host);
        result.emplace_back(proxyText, "");
        return result;
    }
    LogMessage(LogLevel::Debug, key, "Resolving name: ", host);
    std::vector<boost::asio::ip::address> addresses;
    try
    {
        boost::asio::io_context context;
        boost::asio::ip::tcp::resolver resolver(context);
        for (const auto& entryFound : resolver.resolve(host, ""))
        {
            const auto address = entryFound.endpoint().address();
            if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
                addresses.push_back(address);
        }
    }
    catch (const std::exception& e)
    {
        LogMessage(LogLevel::Warning, key, "Failed to resolve FQDN '", host, "': ", e.what());
        return result;
    }
    for (const auto& address : addresses)
    {
        LogMessage(LogLevel::Debug, key, "Name '", host, "' resolved to ", address.to_string());
        uri.setHost(address.to_string());
        try
        {
            result.emplace_back(uri.toString(), host);
        }
        catch (const std::exception& e)
        {
            LogMessage(LogLevel::Warning, key, "Failed to create TCP proxy config from ",
                       MaskProxyCredentials(uri.toString()), ": ", InnerText(e));
        }
    }
    if (result.empty())
        LogMessage(LogLevel::Warning, key, "DNS resolution returned no addresses for: ", host);
    return result;
}

void ProxyResolver::LogParsedProxies(const std::string& key, const ProxyConfigContext& context) const
{
    LogMessage(LogLevel::Info, key, "Proxy config resolved");
    for (const auto& config : context.configs)
        LogMessage(LogLevel::Info, key, "    ", config.ToLoggableString());
}

void ProxyResolver::PickUpFinished(const std::string& key)
{
    const auto pending = m_pendingResolvers.find(key);
    if (pending == m_pendingResolvers.end() ||
        pending->second.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return;
    ReadyResolver outcome;
    try
    {
        outcome = pending->second.get();
    }
    catch (const std::exception& e)
    {
        outcome = ReadyResolver{-1, {}, InnerText(e)}; // a task that failed counts as finished without answer
    }
    m_pendingResolvers.erase(pending);
    try
    {
        DoHandleReadyResolver(key, outcome);
    }
    catch (const std::exception& e)
    {
        LogMessage(LogLevel::Warning, key, InnerText(e));
    }
}

TcpProxyConfig ProxyResolver::GetNextConfig(const std::string& url)
{
    const std::string key = EnsureProtocol(url);
    PickUpFinished(key);
    const auto found = m_proxyConfigs.find(key);
    if (found == m_proxyConfigs.end())
        return TcpProxyConfig();
    auto& context = found->second;
    int16_t index = context.nextIndex;
    if (index < 0 || static_cast<size_t>(index) >= context.configs.size())
        index = 0;
    context.nextIndex = static_cast<int16_t>(index + 1);
    return context.configs[static_cast<size_t>(index)];
}

bool ProxyResolver::HasFallback(const std::string& url)
{
    const std::string key = EnsureProtocol(url);
    PickUpFinished(key);
    const auto found = m_proxyConfigs.find(key);
    if (found == m_proxyConfigs.end())
        return false;
    return found->second.nextIndex >= 0 && static_cast<size_t>(found->second.nextIndex) < found->second.configs.size();
}
