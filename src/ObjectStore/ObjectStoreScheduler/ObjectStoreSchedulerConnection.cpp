// The scheduler's judgement of the store's reachability: the state machine, the idle probe, the
// connection switch and the proxy reconfiguration.

#include <algorithm>
#include <sstream>

#include "Actors/ExternCall.h"
#include "Common/Proxy/ProxyObserver.h"
#include "Common/Proxy/ProxyResolverBase.h"
#include "ConfigManager/FsSettingsAccessor.h"
#include "ObjectStore/ObjectStoreScheduler/ObjectStoreScheduler.h"

void ObjectStoreScheduler::CheckFilesystemState() const
{
    if (m_connectionState == ConnectionState::Inaccessible)
        throw MakeExceptionWrapper(ObjectStoreInaccessibleException(),
                                   "void ObjectStoreScheduler::CheckFilesystemState() const", __FILE__, __LINE__);
}

void ObjectStoreScheduler::CheckHttpStoreState() const
{
    if (!m_connectionUp)
        throw MakeExceptionWrapper(ObjectStoreInaccessibleException(),
                                   "void ObjectStoreScheduler::CheckHttpStoreState() const", __FILE__, __LINE__);
}

void ObjectStoreScheduler::UpdateConnectionState(OperationOutcome outcome, uint64_t generation)
{
    if (outcome == OperationOutcome::Cancelled)
        return;
    const ConnectionState target =
        outcome == OperationOutcome::Success ? ConnectionState::Accessible : ConnectionState::Inaccessible;
    const bool mayReconfigureProxy = m_connectionUp && m_proxyResolver && generation == m_connectionGeneration;
    if (m_connectionState == target)
    {
        if (outcome != OperationOutcome::Success && mayReconfigureProxy)
            TryReconfigureProxySettingsAsync();
        return;
    }
    const ConnectionState previous = m_connectionState;
    m_connectionState = target;
    if (outcome == OperationOutcome::Success)
    {
        if (previous == ConnectionState::Initial)
            return;
        LOG_NOTICE(GetLogger(), "Connection to ObjectStore established.");
        m_getLimitHandlers(m_getControl->GetRequestsLimit());
        m_putLimitHandlers(m_putControl->GetRequestsLimit());
    }
    else
    {
        LOG_WARNING(GetLogger(), "Connection to ObjectStore lost.");
        m_getLimitHandlers(0);
        m_putLimitHandlers(0);
        m_getThrottler->FailAll(ObjectStoreInaccessibleException());
        m_putThrottler->FailAll(ObjectStoreInaccessibleException());
        if (m_connectionState == ConnectionState::Inaccessible && mayReconfigureProxy)
            TryReconfigureProxySettingsAsync();
    }
    m_connectionHandlers(m_connectionState != ConnectionState::Inaccessible);
}

void ObjectStoreScheduler::SchedulePing()
{
    AsyncAfter(GetCurrentPriority(), m_pingInterval.count(), GetSelf(), &ObjectStoreSchedulerBase::Ping);
}

void ObjectStoreScheduler::Ping()
{
    const auto sinceCompletion =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_clock->Now() - m_lastCompletionTime);
    if (m_proxyReconfigurePending || m_operationsInFlight != 0 || sinceCompletion < m_pingInterval)
    {
        SchedulePing();
        return;
    }
    CheckConnectionState();
    SchedulePing();
}

void ObjectStoreScheduler::ConnectionUp()
{
    if (m_connectionUp)
        return;
    LOG_WARNING(GetLogger(), "Connecting to the object store...");
    m_connectionUp = true;
    m_retryStrategy.SetEnabled(true);
    CheckConnectionState();
}

void ObjectStoreScheduler::ConnectionDown()
{
    if (!m_connectionUp)
        return;
    LOG_WARNING(GetLogger(), "Disconnecting from the object store.");
    m_connectionUp = false;
    m_retryStrategy.SetEnabled(false);
    UpdateConnectionState(OperationOutcome::Failure, 0);
}

void ObjectStoreScheduler::ResetConnections()
{
    LOG_NOTICE(GetLogger(), "Network path changed, resetting object store connections");
    Await(GetCurrentPriority(), m_backEnd, &ObjectStoreConfig::ResetConnections);
}

void ObjectStoreScheduler::RegisterForConnectionChange(std::shared_ptr<EventHandlerBase<bool>> handler)
{
    m_connectionHandlers += handler;
    (*handler)(m_connectionState != ConnectionState::Inaccessible);
}

void ObjectStoreScheduler::DeregisterForConnectionChange(std::shared_ptr<EventHandlerBase<bool>> handler)
{
    m_connectionHandlers -= handler;
}

void ObjectStoreScheduler::InitialAsyncProxyResolution()
{
    if (!m_proxyResolver)
        return;
    auto self = std::make_shared<std::shared_ptr<ActorRefBase>>(GetSelf());
    m_proxyObserver->Start(
        [self](const boost::asio::ip::tcp::endpoint&)
        {
            if (*self)
                ExternAsync(MessagePriority::Normal, *self,
                            &ObjectStoreSchedulerBase::TryReconfigureProxySettingsAsync);
        });
    const ConnectionParams params = Await(GetCurrentPriority(), m_backEnd, &ObjectStoreConfig::GetConnectionParams);
    m_proxyResolver->ResolveAsync(GetObjectStoreEndpoint(params), m_proxyObserver);
    m_lastProxyResolution = m_clock->Now();
}

void ObjectStoreScheduler::TryReconfigureProxySettingsAsync()
{
    if (m_proxyReconfigurePending)
        return;
    Async(GetCurrentPriority(), GetSelf(), &ObjectStoreSchedulerBase::TryReconfigureProxySettings);
    m_proxyReconfigurePending = true;
}

void ObjectStoreScheduler::TryReconfigureProxySettings()
{
    struct ClearPending
    {
        bool* pending;
        ~ClearPending() { *pending = false; }
    } clearPending{&m_proxyReconfigurePending};

    ConnectionParams params = Await(GetCurrentPriority(), m_backEnd, &ObjectStoreConfig::GetConnectionParams);
    if (m_connectionState == ConnectionState::Accessible || !m_connectionUp || !m_proxyResolver)
        return;
    const std::string url = GetObjectStoreEndpoint(params);
    if (m_proxyResolver->HasFallback(url))
    {
        const TcpProxyConfig config = m_proxyResolver->GetNextConfig(url);
        if (UpdateProxyConfig(config, &params))
            ChangeConnectionParams(params);
        return;
    }
    const SchedulerClock::TimePoint now = m_clock->Now();
    if (std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastProxyResolution).count() >=
        PROXY_RESOLUTION_SPACING_MS)
    {
        m_proxyResolver->ResolveAsync(url, m_proxyObserver);
        m_lastProxyResolution = now;
    }
}

bool ObjectStoreScheduler::UpdateProxyConfig(const TcpProxyConfig& config, ConnectionParams* params) const
{
    auto proxy = std::find_if(params->begin(), params->end(),
                              [](const auto& pair) { return pair.first == Config::ConfigKeys::PROXY; });
    TcpProxyConfig current;
    if (proxy != params->end())
    {
        std::string fqdn;
        TryGetObjectStoreParam(*params, Config::ConfigKeys::PROXY_FQDN, &fqdn);
        current = TcpProxyConfig(proxy->second, fqdn);
    }
    if (config == current)
        return false;
    if (!config.GetProxyHost().empty())
    {
        std::ostringstream endpoint;
        endpoint << config.GetEndpoint();
        LOG_NOTICE(GetLogger(), "Enabling proxy ", endpoint.str());
        if (!current.GetProxyHost().empty())
            proxy->second = config.GetUri().toString();
        else
            params->emplace_back(Config::ConfigKeys::PROXY, config.GetUri().toString());
    }
    else
    {
        if (current.GetProxyHost().empty())
            return false;
        std::ostringstream endpoint;
        endpoint << current.GetEndpoint();
        LOG_NOTICE(GetLogger(), "Disabling proxy ", endpoint.str());
        params->erase(proxy);
    }
    std::erase_if(*params, [](const auto& pair) { return pair.first == Config::ConfigKeys::PROXY_FQDN; });
    if (!config.GetProxyHost().empty() && !config.GetFqdn().empty())
        params->emplace_back(Config::ConfigKeys::PROXY_FQDN, config.GetFqdn());
    return true;
}
