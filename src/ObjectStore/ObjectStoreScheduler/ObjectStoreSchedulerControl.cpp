// The scheduler's settings, reconfiguration, request windows and rate limiters.

#include "Common/Utils/DataSizeFormatter.h"
#include "Common/Utils/StringUtils.h"
#include "ConfigManager/FsSettingsAccessor.h"
#include "ObjectStore/ObjectStoreScheduler/ObjectStoreScheduler.h"
#include "ObjectStore/ObjectStoreScheduler/ObjectStoreSchedulerSettings.h"

void ObjectStoreScheduler::SetConfig(const Config::SettingList& settings)
{
    ApplySettings(settings);
}

void ObjectStoreScheduler::ApplySettings(const Config::SettingList& settings)
{
    ObjectStoreConcurrency concurrency{m_getControl->GetMaxRequests(), m_putControl->GetMaxRequests()};
    bool connectionCountGiven = false;
    for (const Config::Setting& setting : settings)
    {
        const std::string& name = setting.GetSettingName();
        if (name == "RetryTimeout")
            m_retryStrategy.SetMaxRetryTime(static_cast<int64_t>(Config::GetUint32(setting)) * 1000);
        else if (name == "MaxUploadRate")
            DoSetRateLimit(LimitType::Upload, Config::GetUint64(setting));
        else if (name == "MaxDownloadRate")
            DoSetRateLimit(LimitType::Download, Config::GetUint64(setting));
        else if (name == "MaxUploadConns")
        {
            concurrency.maxUploadConns = Config::GetUint32(setting);
            connectionCountGiven = true;
        }
        else if (name == "MaxDownloadConns")
        {
            concurrency.maxDownloadConns = Config::GetUint32(setting);
            connectionCountGiven = true;
        }
        else if (name == "GetLatencyLowAlert")
            m_getLatencyLogger->SetLowThreshold(Config::GetUint32(setting));
        else if (name == "GetLatencyMediumAlert")
            m_getLatencyLogger->SetMediumThreshold(Config::GetUint32(setting));
        else if (name == "GetLatencyHighAlert")
            m_getLatencyLogger->SetHighThreshold(Config::GetUint32(setting));
        else if (name == "PutLatencyLowAlert")
            m_putLatencyLogger->SetLowThreshold(Config::GetUint32(setting));
        else if (name == "PutLatencyMediumAlert")
            m_putLatencyLogger->SetMediumThreshold(Config::GetUint32(setting));
        else if (name == "PutLatencyHighAlert")
            m_putLatencyLogger->SetHighThreshold(Config::GetUint32(setting));
    }
    if (connectionCountGiven)
        ChangeConcurrency(concurrency);
}

void ObjectStoreScheduler::SetUpLatencyLoggers(const Config::SettingList& settings) const
{
    m_getLatencyLogger->SetThresholds(Config::GetUint32("GetLatencyLowAlert", settings),
                                      Config::GetUint32("GetLatencyMediumAlert", settings),
                                      Config::GetUint32("GetLatencyHighAlert", settings));
    m_getLatencyLogger->SetRiseFormat("GET request latency went above %dms!");
    m_getLatencyLogger->SetFallFormat("GET request latency dropped below %dms.");
    m_putLatencyLogger->SetThresholds(Config::GetUint32("PutLatencyLowAlert", settings),
                                      Config::GetUint32("PutLatencyMediumAlert", settings),
                                      Config::GetUint32("PutLatencyHighAlert", settings));
    m_putLatencyLogger->SetRiseFormat("PUT request latency went above %dms!");
    m_putLatencyLogger->SetFallFormat("PUT request latency dropped below %dms.");
}

void ObjectStoreScheduler::ChangeConnectionParams(const ConnectionParams& params)
{
    ++m_connectionGeneration;
    ConnectionParams oldParams = Await(GetCurrentPriority(), m_backEnd, &ObjectStoreConfig::GetConnectionParams);
    oldParams.emplace_back(Config::ConfigKeys::BUCKET_NAME, m_bucketName);
    TryGetObjectStoreParam(params, Config::ConfigKeys::BUCKET_NAME, &m_bucketName);
    Await(GetCurrentPriority(), m_backEnd, &ObjectStoreConfig::ChangeConnectionParams, params);
    Async(GetCurrentPriority(), GetSelf(), &ObjectStoreSchedulerBase::CheckConnectionState);
    LogReconfigureEvent(oldParams, params);
}

void ObjectStoreScheduler::LogReconfigureEvent(const ConnectionParams& oldParams,
                                               const ConnectionParams& newParams) const
{
    if (!GetLogger().IsEnabled(LogLevel::Info))
        return;
    struct Part
    {
        const char* key;
        std::string (*show)(const std::string&);
    };
    static const Part parts[] = {
        {"provider", [](const std::string& v) { return v; }},
        {"region", [](const std::string& v) { return v; }},
        {"bucketName", [](const std::string& v) { return v; }},
        {"serverAccessKeyId", [](const std::string& v) { return MaskAccessKey(v); }},
        {"serverSecretKey", [](const std::string&) { return std::string("xxx"); }},
    };
    std::string text;
    for (const Part& part : parts)
    {
        std::string oldValue;
        std::string newValue;
        TryGetObjectStoreParam(oldParams, part.key, &oldValue);
        const bool present = TryGetObjectStoreParam(newParams, part.key, &newValue);
        if (!text.empty())
            text += ", ";
        if (present && newValue != oldValue)
            text += std::string(part.key) + "(" + part.show(newValue) + ") ***changed***";
        else
            text += std::string(part.key) + "(" + part.show(oldValue) + ")";
    }
    GetLogger().LogUnconditional(LogLevel::Info, "ObjectStore has been reconfigured to: ", text);
}

void ObjectStoreScheduler::ChangeConcurrency(const ObjectStoreConcurrency& concurrency)
{
    ObjectStoreSchedulerConfig download;
    download.maxRequests = concurrency.maxDownloadConns;
    SetGetConfig(download);
    ObjectStoreSchedulerConfig upload;
    upload.maxRequests = concurrency.maxUploadConns;
    SetPutConfig(upload);
    Await(GetCurrentPriority(), m_backEnd, &ObjectStoreConfig::ChangeConcurrency, concurrency);
    Async(GetCurrentPriority(), GetSelf(), &ObjectStoreSchedulerBase::CheckConnectionState);
}

void ObjectStoreScheduler::SetMaxRetryTime(int64_t milliseconds)
{
    m_retryStrategy.SetMaxRetryTime(milliseconds);
    LOG_INFO(GetLogger(), "New maximum retry time set to ", milliseconds, "ms.");
}

void ObjectStoreScheduler::SetLimiterConfig(const char* name, CongestionControl* control,
                                            const ObjectStoreSchedulerConfig& config)
{
    if (config.maxRequests)
    {
        control->SetMaxRequests(*config.maxRequests);
        LOG_INFO(GetLogger(), "Max backend ", name, " requests set to ", *config.maxRequests);
    }
    if (config.windowIncreaseAddend && config.windowDecreaseFactor)
    {
        if (m_congestionPolicy == 0)
            VELOR_THROW(InvalidArgumentException("Congestion control strategy is not AIMD"));
        control->SetStrategy(
            std::make_unique<AIMDStrategy>(*config.windowIncreaseAddend, *config.windowDecreaseFactor));
        LOG_INFO(GetLogger(), "New congestion control for ", name, " requests:");
        LOG_INFO(GetLogger(), "Window increase addend = ", *config.windowIncreaseAddend);
        LOG_INFO(GetLogger(), "Window decrease factor = ", *config.windowDecreaseFactor);
    }
}

void ObjectStoreScheduler::ApplyLimiterConfig(const char* name, CongestionControl* control, Throttler* throttler,
                                              Event<unsigned int>* event, const ObjectStoreSchedulerConfig& config)
{
    SetLimiterConfig(name, control, config);
    const uint32_t limit = control->GetRequestsLimit();
    throttler->SetMaxRequests(limit);
    if (m_connectionState != ConnectionState::Inaccessible)
        (*event)(limit);
}

void ObjectStoreScheduler::SetGetConfig(const ObjectStoreSchedulerConfig& config)
{
    ApplyLimiterConfig("GET", m_getControl.get(), m_getThrottler.get(), &m_getLimitHandlers, config);
}

void ObjectStoreScheduler::SetPutConfig(const ObjectStoreSchedulerConfig& config)
{
    ApplyLimiterConfig("PUT", m_putControl.get(), m_putThrottler.get(), &m_putLimitHandlers, config);
}

void ObjectStoreScheduler::OnRequestCompleted(const char* name, CongestionControl* control, Throttler* throttler,
                                              Event<unsigned int>* event, OperationOutcome outcome)
{
    if (outcome == OperationOutcome::Cancelled)
        return;
    const uint32_t before = control->GetRequestsLimit();
    if (outcome == OperationOutcome::Success)
        control->RequestSucceeded();
    else
        control->RequestFailed();
    const uint32_t after = control->GetRequestsLimit();
    if (after == before)
        return;
    LOG_DEBUG(GetLogger(), name, after > before ? " window increased to " : " window decreased to ", after);
    throttler->SetMaxRequests(after);
    if (m_connectionState != ConnectionState::Inaccessible)
        (*event)(after);
}

void ObjectStoreScheduler::OnGetCompleted(OperationOutcome outcome)
{
    OnRequestCompleted("GET", m_getControl.get(), m_getThrottler.get(), &m_getLimitHandlers, outcome);
}

void ObjectStoreScheduler::OnPutCompleted(OperationOutcome outcome)
{
    OnRequestCompleted("PUT", m_putControl.get(), m_putThrottler.get(), &m_putLimitHandlers, outcome);
}

void ObjectStoreScheduler::RegisterForGetLimitChange(std::shared_ptr<EventHandlerBase<unsigned int>> handler)
{
    m_getLimitHandlers += handler;
    (*handler)(m_getControl->GetRequestsLimit());
}

void ObjectStoreScheduler::DeregisterForGetLimitChange(std::shared_ptr<EventHandlerBase<unsigned int>> handler)
{
    m_getLimitHandlers -= handler;
}

void ObjectStoreScheduler::RegisterForPutLimitChange(std::shared_ptr<EventHandlerBase<unsigned int>> handler)
{
    m_putLimitHandlers += handler;
    (*handler)(m_putControl->GetRequestsLimit());
}

void ObjectStoreScheduler::DeregisterForPutLimitChange(std::shared_ptr<EventHandlerBase<unsigned int>> handler)
{
    m_putLimitHandlers -= handler;
}

void ObjectStoreScheduler::StartRateLimiter()
{
    if (m_clockTickScheduled)
        return;
    if (!m_rateLimiterStarted)
    {
        m_rateLimiterStarted = true;
        LOG_TRACE(GetLogger(), "Rate limiter started.");
    }
    m_clockTickScheduled = true;
    AsyncAfter(GetCurrentPriority(), static_cast<int64_t>(m_rateTickInterval), GetSelf(),
               &ObjectStoreSchedulerBase::ClockTick);
}

void ObjectStoreScheduler::ClockTick()
{
    m_clockTickScheduled = false;
    bool more = false;
    std::exception_ptr failure;
    try
    {
        more = m_getThrottler->ClockTick();
        more = m_putThrottler->ClockTick() || more;
    }
    catch (...)
    {
        more = true;
        failure = std::current_exception();
    }
    if (more)
    {
        StartRateLimiter();
    }
    else
    {
        m_rateLimiterStarted = false;
        LOG_TRACE(GetLogger(), "Rate limiter stopped.");
    }
    if (failure)
        std::rethrow_exception(failure);
}

void ObjectStoreScheduler::DoSetRateLimit(LimitType type, uint64_t rate)
{
    const std::string text = rate == Throttler::UNLIMITED_RATE
                                 ? std::string("unlimited")
                                 : DataSizeFormatter::Format(rate, DataSizeFormatter::Decimal);
    (type == LimitType::Download ? m_getThrottler : m_putThrottler)->SetRateLimit(rate);
    const char* direction = type == LimitType::Download ? "Download" : "Upload";
    if (rate == Throttler::UNLIMITED_RATE)
        LOG_INFO(GetLogger(), direction, " rate limit set to ", text);
    else
        LOG_WARNING(GetLogger(), direction, " rate limit set to ", text);
}
