#include "ObjectStore/ObjectStoreScheduler/ObjectStoreScheduler.h"

#include <algorithm>

#include "Actors/ActorHostBase.h"
#include "Common/Encoding/Utf8.h"
#include "Common/Logger/Logging.h"
#include "Common/Proxy/ProxyObserver.h"
#include "Common/Proxy/ProxyResolverBase.h"
#include "ConfigManager/Actor/ConfigAccess.h"
#include "ConfigManager/ConfigManager.h"
#include "DevSupport/EventTracer.h"
#include "ObjectStore/ObjectStoreScheduler/ObjectStoreSchedulerSettings.h"

void ObjectStoreScheduler::LatencyLogger::SetThresholds(int64_t low, int64_t medium, int64_t high)
{
    m_low = low;
    m_medium = medium;
    m_high = high;
    Reset();
}

ObjectStoreScheduler::OperationObserver::OperationObserver(std::shared_ptr<LatencyLogger> logger, OperationStats* stats,
                                                           std::shared_ptr<const SchedulerClock> clock)
    : m_logger(std::move(logger)), m_stats(stats), m_clock(std::move(clock))
{
}

void ObjectStoreScheduler::OperationObserver::BeforeCall(QueryMessage* query)
{
    m_openCalls.push_back(CallData{query->GetFuture().get(), m_clock->Now()});
}

void ObjectStoreScheduler::OperationObserver::OnCallCompletion(FutureMessage* future)
{
    // A call the throttler failed while it waited was never sent, so it has no record.
    auto open = std::find_if(m_openCalls.begin(), m_openCalls.end(),
                             [future](const CallData& call) { return call.future == future; });
    if (open == m_openCalls.end())
        return;
    const int64_t micros = std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::microseconds>(m_clock->Now() - open->sent).count());
    m_logger->NextSample(micros / 1000);
    m_stats->latencies.Add(static_cast<unsigned long long>(micros / 1000));
    m_stats->totalTime += static_cast<uint64_t>(micros);
    m_openCalls.erase(open);
}

ObjectStoreScheduler::ObjectStoreScheduler(std::string bucketName, std::string objectPrefix,
                                           std::shared_ptr<ActorRefBase> backEnd,
                                           std::shared_ptr<ActorRefBase> configManager, unsigned long long rateBurst,
                                           std::unique_ptr<ProxyResolverBase> proxyResolver,
                                           std::shared_ptr<ObjectStore::ErrorRetryPolicy> retryPolicy,
                                           std::chrono::milliseconds pingInterval,
                                           const CongestionControlPolicy& congestionPolicy,
                                           std::shared_ptr<const SchedulerClock> clock)
    : m_configManager(std::move(configManager)), m_bucketName(std::move(bucketName)),
      m_objectPrefix(std::move(objectPrefix)), m_backEnd(std::move(backEnd)), m_rateBurst(rateBurst),
      m_pingInterval(pingInterval), m_congestionPolicy(congestionPolicy), m_clock(std::move(clock)),
      m_getLatencyLogger(std::make_shared<LatencyLogger>()), m_putLatencyLogger(std::make_shared<LatencyLogger>()),
      m_getObserver(std::make_shared<OperationObserver>(m_getLatencyLogger, &m_performance.getObject, m_clock)),
      m_putObserver(std::make_shared<OperationObserver>(m_putLatencyLogger, &m_performance.putObject, m_clock)),
      m_retryPolicy(std::move(retryPolicy)), m_retryStrategy(0, m_retryPolicy, m_clock),
      m_proxyResolver(std::move(proxyResolver)),
      m_proxyObserver(std::make_shared<ProxyObserver>(m_proxyResolver ? m_proxyResolver->GetName() : std::string()))
{
}

ObjectStoreScheduler::~ObjectStoreScheduler() = default;

void ObjectStoreScheduler::OnStart()
{
    const std::string name = GetHost() ? GetHost()->GetName() : std::string("ObjectScheduler");
    m_eventTracer = GetEventTracer(ToLower(name));
    Initialize();
    m_getLatencyLogger->SetLogger(&GetLogger());
    m_putLatencyLogger->SetLogger(&GetLogger());
    m_getThrottler->SetObserver(m_getObserver);
    m_putThrottler->SetObserver(m_putObserver);
    m_errorLogger = std::make_unique<CoalescingLogger>(&GetLogger(), ERROR_LOG_FLUSH_INTERVAL);
    SchedulePing();
    InitialAsyncProxyResolution();
}

void ObjectStoreScheduler::OnStop()
{
    m_errorLogger.reset();
    if (m_getThrottler)
        m_getThrottler->Stop();
    if (m_putThrottler)
        m_putThrottler->Stop();
    m_proxyObserver->Stop();
    CallableActorBase::OnStop();
}

Config::SettingList ObjectStoreScheduler::RegisterForTargetSettings() const
{
    if (!m_configManager)
    {
        Config::SettingList defaults;
        for (const Config::SettingDefinition& definition : Config::GetClientObjectStoreSettings())
            defaults.push_back(definition.GetDefaultValue());
        return defaults;
    }
    return Config::RegisterTarget(GetHost()->GetName(), m_configManager);
}

void ObjectStoreScheduler::Initialize()
{
    const Config::SettingList settings = RegisterForTargetSettings();
    m_retryStrategy.SetMaxRetryTime(static_cast<int64_t>(Config::GetUint32("RetryTimeout", settings)) * 1000);
    const uint32_t maxDownload = Config::GetUint32("MaxDownloadConns", settings);
    const uint32_t maxUpload = Config::GetUint32("MaxUploadConns", settings);
    if (maxDownload == 0 || maxUpload == 0)
        VELOR_THROW(InvalidArgumentException("Cannot set 0 parallel connections to the object store."), maxDownload,
                    maxUpload);

    auto makeStrategy = [this]() -> std::unique_ptr<CongestionControlStrategy>
    {
        if (m_congestionPolicy != 0)
            return std::make_unique<AIMDStrategy>(0.1, 2.0);
        return std::make_unique<NoCongestionControl>();
    };

    m_getControl = std::make_unique<CongestionControl>(1, maxDownload, makeStrategy());
    const uint64_t downloadRate = Config::GetUint64("MaxDownloadRate", settings);
    LOG_INFO(GetLogger(), "Initializing Download rate limit as ", downloadRate);
    m_getThrottler = std::make_shared<Throttler>(
        this, Throttler::ThrottlerParams{m_getControl->GetRequestsLimit(), downloadRate, m_rateBurst, 2});

    m_putControl = std::make_unique<CongestionControl>(1, maxUpload, makeStrategy());
    const uint64_t uploadRate = Config::GetUint64("MaxUploadRate", settings);
    LOG_INFO(GetLogger(), "Initializing Upload rate limit as ", uploadRate);
    m_putThrottler = std::make_shared<Throttler>(
        this, Throttler::ThrottlerParams{m_putControl->GetRequestsLimit(), uploadRate, m_rateBurst, 2});

    SetUpLatencyLoggers(settings);
}

Config::EffectiveConfigMap ObjectStoreScheduler::GetVariableEffectiveConfig()
{
    Config::EffectiveConfigMap map;
    const std::string target = GetHost() ? GetHost()->GetName() : std::string(Config::OBJECT_SCHEDULER_TARGET);
    Config::ConfigManager::AddEffectiveConfig(&map, target, "MaxDownloadConns",
                                              TupleElement(m_getThrottler->GetParams().maxRequests), std::nullopt);
    Config::ConfigManager::AddEffectiveConfig(&map, target, "MaxUploadConns",
                                              TupleElement(m_putThrottler->GetParams().maxRequests), std::nullopt);
    Config::ConfigManager::AddEffectiveConfig(&map, target, "MaxDownloadRate",
                                              TupleElement(uint64_t(m_getThrottler->GetParams().rateLimit)),
                                              std::string("unlimited"));
    Config::ConfigManager::AddEffectiveConfig(&map, target, "MaxUploadRate",
                                              TupleElement(uint64_t(m_putThrottler->GetParams().rateLimit)),
                                              std::string("unlimited"));
    return map;
}

ObjectStorePerformance ObjectStoreScheduler::GetPerformance() const
{
    ObjectStorePerformance copy = m_performance;
    copy.getObject.active = m_getThrottler ? m_getThrottler->GetInFlight() : 0;
    copy.putObject.active = m_putThrottler ? m_putThrottler->GetInFlight() : 0;
    return copy;
}

ObjectStoreInfo ObjectStoreScheduler::GetInfo()
{
    ObjectStoreInfo info;
    info.accessible = m_connectionState != ConnectionState::Inaccessible;
    info.getRequestsLimit = m_getControl ? m_getControl->GetRequestsLimit() : 0;
    info.putRequestsLimit = m_putControl ? m_putControl->GetRequestsLimit() : 0;
    info.getMaxRequests = m_getControl ? m_getControl->GetMaxRequests() : 0;
    info.putMaxRequests = m_putControl ? m_putControl->GetMaxRequests() : 0;
    info.getLatencyLevel = static_cast<uint8_t>(m_getLatencyLogger->GetLevel());
    info.putLatencyLevel = static_cast<uint8_t>(m_putLatencyLogger->GetLevel());
    return info;
}

ObjectStore::Type ObjectStoreScheduler::GetStoreType() const
{
    return Await(GetCurrentPriority(), m_backEnd, &ObjectStore::GetStoreType);
}

std::string ObjectStoreScheduler::ConstructBucketName(std::string prefix, std::string volmarkId) const
{
    return Await(GetCurrentPriority(), m_backEnd, &ObjectStore::ConstructBucketName, std::move(prefix),
                 std::move(volmarkId));
}

ConnectionParams ObjectStoreScheduler::GetConnectionParams() const
{
    return Await(GetCurrentPriority(), m_backEnd, &ObjectStoreConfig::GetConnectionParams);
}

RouterStats ObjectStoreScheduler::GetStats() const
{
    return Await(GetCurrentPriority(), m_backEnd, &RouterStatsProvider::GetStats);
}

void ObjectStoreScheduler::ChangedRemoteCacheConfiguration(const std::optional<RemoteCacheConfiguration>& configuration)
{
    Await(GetCurrentPriority(), m_backEnd, &RemoteCacheControl::ChangedRemoteCacheConfiguration, configuration);
}

std::string ObjectStoreScheduler::GetObjectStoreEndpoint(const ConnectionParams& params)
{
    std::string protocol;
    std::string endpoint;
    for (const auto& [key, value] : params)
    {
        if (key == "endpoint")
            endpoint = value;
        else if (key == "protocol")
            protocol = value;
    }
    return protocol + "://" + endpoint;
}

bool ObjectStoreScheduler::TryGetObjectStoreParam(const ConnectionParams& params, const std::string& key,
                                                  std::string* out)
{
    for (const auto& [name, value] : params)
    {
        if (name == key)
        {
            *out = value;
            return true;
        }
    }
    return false;
}
