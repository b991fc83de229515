#include "ObjectStore/HttpStore/HttpStore.h"

#include <chrono>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Logger/Logger.h"
#include "Common/Profile/ProfileScope.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"
#include "ObjectStore/Common/HttpText.h"
#include "ObjectStore/Common/ObjectStoreHelper.h"
#include "ObjectStore/Common/StoreOperationTrace.h"
#include "ObjectStore/HttpStore/S3HttpErrorHandler.h"
#include "ObjectStore/Interfaces/ObjectStoreProviderConfig.h"
#include "ObjectStore/ObjectStoreExceptions.h"

namespace
{
// Trace ids: one counter shared by the three operations of every HTTP store.
std::atomic<uint64_t> g_traceCalls{0};

// The debug entry and exit lines of one operation; built only when the logger admits debug. Log ids
// come from the operation's own process-wide counter.
class CallLog
{
public:
    template <class... Args>
    CallLog(const Logger& logger, const char* name, std::atomic<uint64_t>& counter, const Args&... args)
    {
        if (!logger.IsEnabled(LogLevel::Debug))
            return;
        m_logger = &logger;
        m_name = name;
        m_id = ++counter;
        m_start = std::chrono::steady_clock::now();
        m_logger->LogUnconditional(LogLevel::Debug, m_name, "[", m_id, "](", args..., ") entered");
    }
    void Failed() { m_failed = true; }
    ~CallLog()
    {
        if (!m_logger)
            return;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count();
        m_logger->LogUnconditional(LogLevel::Debug, m_name, "[", m_id, "] exited (", ms, " ms)",
                                   m_failed ? " with an exception." : ".");
    }

private:
    const Logger* m_logger = nullptr;
    const char* m_name = nullptr;
    uint64_t m_id = 0;
    bool m_failed = false;
    std::chrono::steady_clock::time_point m_start{};
};

template <class F> auto Logged(CallLog& log, F&& body)
{
    try
    {
        return body();
    }
    catch (...)
    {
        log.Failed();
        throw;
    }
}

std::atomic<uint64_t> g_getObjectCalls{0};
std::atomic<uint64_t> g_headObjectCalls{0};
std::atomic<uint64_t> g_fileSizeCalls{0};

bool HasEndpointAddress(const TcpProxyConfig& proxy)
{
    return !proxy.GetEndpoint().address().is_unspecified();
}
} // namespace

HttpStore::HttpStore(const ObjectStoreConcurrency& concurrency, const TcpProxyConfig& proxy,
                     const std::optional<RemoteCacheConfiguration>& remoteCache, bool verifySsl,
                     const std::shared_ptr<ActorRefBase>& configManager)
    : m_clientConfiguration(BuildHttpClientConfiguration(proxy, verifySsl)),
      m_accessorFactory(MakeAccessorFactory(remoteCache)),
      m_accessor(std::make_shared<HttpObjectAccessor>(S3HttpErrorHandler(), m_clientConfiguration,
                                                      BuildRequestBuilder(remoteCache))),
      m_configManager(configManager), m_concurrency(concurrency), m_eventTracer(GetEventTracer(TRACER_NAME)),
      m_resetFlag(std::make_shared<std::atomic<bool>>(false))
{
    if (HasEndpointAddress(proxy))
        LOG_INFO(GetLogger(), "Build HttpStore with proxy endpoint ", proxy.GetEndpoint().address().to_string(), ":",
                 proxy.GetEndpoint().port());
    else
        LOG_INFO(GetLogger(), "Build HttpStore with no proxy");
    if (!verifySsl)
        LOG_WARNING(GetLogger(), "TLS certificate verification cannot be turned off; servers are verified");
}

HttpStore::~HttpStore()
{
    m_resetFlag.reset();
    m_configManager.reset();
    m_pool.reset();
    m_accessor.reset();
    m_accessorFactory = nullptr;
}

HttpClientConfiguration HttpStore::BuildHttpClientConfiguration(const TcpProxyConfig& proxy, bool verify)
{
    HttpClientConfiguration configuration;
    configuration.scheme = HttpScheme::Https;
    configuration.maxConnections = 25;
    configuration.requestTimeoutMs = 3000;
    configuration.connectTimeoutMs = 1000;
    configuration.proxy = proxy;
    configuration.verifySsl = verify;
    return configuration;
}

std::unique_ptr<HttpRequestBuilder>
HttpStore::BuildRequestBuilder(const std::optional<RemoteCacheConfiguration>& remoteCache)
{
    if (remoteCache)
        return std::make_unique<HostOverrideHttpRequestBuilder>(
            remoteCache->isHttps ? HttpScheme::Https : HttpScheme::Http, remoteCache->location);
    return std::make_unique<DefaultHttpRequestBuilder>();
}

HttpStore::AccessorFactory HttpStore::MakeAccessorFactory(const std::optional<RemoteCacheConfiguration>& remoteCache)
{
    // The client configuration is read when the factory runs, so accessors made at later resets use
    // the proxy in force then.
    return [this, remoteCache]() -> std::shared_ptr<HttpObjectAccessorBase>
    {
        return std::make_shared<HttpObjectAccessor>(S3HttpErrorHandler(), m_clientConfiguration,
                                                    BuildRequestBuilder(remoteCache));
    };
}

void HttpStore::OnStart()
{
    if (m_configManager)
    {
        const Config::SettingList settings =
            Await(GetCurrentPriority(), m_configManager, &ConfigManagerBase::RegisterObserver,
                  GetSelf() ? GetSelf()->GetName() : std::string("HttpStore"), std::string(CONFIG_TARGET));
        OnConfigChanged(settings);
    }
}

void HttpStore::OnStop()
{
    // Stalled transfers end now instead of at their time-out; the pool then joins its threads.
    if (m_accessor)
        m_accessor->AbortInflightRequests();
    m_pool.reset();
    CallableActor::OnStop();
}

void HttpStore::OnConfigChanged(const Config::SettingList& settings)
{
    for (const Config::Setting& setting : settings)
    {
        if (setting.GetSettingName() != EXTERNAL_FILES_ENABLED)
            continue;
        m_externalFiles = Config::GetOptionalBool(setting);
        LOG_DEBUG(GetLogger(), "ExternalFilesEnabled set to: ", Config::ToString(m_externalFiles));
        return;
    }
}

void HttpStore::RequireExternalFilesEnabled() const
{
    if (m_externalFiles != Config::OptionalBoolean::True)
        VELOR_THROW(ObjectStoreOperationCancelledException());
}

void HttpStore::EnsurePool()
{
    if (!m_pool)
        m_pool = std::make_unique<Pool>(m_concurrency.maxDownloadConns);
}

void HttpStore::ValidateRequestIsResetted(const ResetFlag& flag)
{
    if (flag && flag->load(std::memory_order_acquire))
        VELOR_THROW(ObjectStoreConnectionResetException());
}

void HttpStore::VerifyChecksum(const std::optional<std::string>& expected, const std::optional<std::string>& actual)
{
    if (!expected)
        return;
    if (!actual)
        VELOR_THROW(HttpStoreInvalidChecksumException());
    if (*expected != *actual)
        VELOR_THROW(HttpStoreInvalidChecksumException(*expected, *actual));
}

HttpStore::Pool::TaskPtr HttpStore::FetchRangeAsync(const std::string& url, BasicMutableBuffer* buffer, uint64_t offset)
{
    return m_pool->StartAsyncTask(
        [url, buffer, offset, accessor = m_accessor, flag = m_resetFlag]() -> TaskResult
        {
            ValidateRequestIsResetted(flag);
            try
            {
                return accessor->GetObject(CreateUriFromPreEncodedString(url), buffer, offset);
            }
            catch (...)
            {
                ValidateRequestIsResetted(flag);
                throw;
            }
        });
}

HttpStore::Pool::TaskPtr HttpStore::FetchHeadAsync(const std::string& url)
{
    return m_pool->StartAsyncTask(
        [url, accessor = m_accessor, flag = m_resetFlag]() -> TaskResult
        {
            ValidateRequestIsResetted(flag);
            try
            {
                return accessor->HeadObject(CreateUriFromPreEncodedString(url));
            }
            catch (...)
            {
                ValidateRequestIsResetted(flag);
                throw;
            }
        });
}

HttpStore::Pool::TaskPtr HttpStore::FetchHttpFileSizeAsync(const std::string& url)
{
    return m_pool->StartAsyncTask(
        [url, accessor = m_accessor, flag = m_resetFlag]() -> TaskResult
        {
            ValidateRequestIsResetted(flag);
            HttpFileSizeResult result;
            try
            {
                result = accessor->FetchHttpFileSize(CreateUriFromPreEncodedString(url));
            }
            catch (...)
            {
                ValidateRequestIsResetted(flag);
                throw;
            }
            // The probe reports transport failures as a status: an aborted one must still fail.
            ValidateRequestIsResetted(flag);
            return result;
        });
}

MemRange HttpStore::GetObject(const std::string& url, const std::optional<std::string>& expectedChecksum,
                              BasicMutableBuffer* buffer, uint64_t offset, GetObjectOptions options)
{
    VELOR_PROFILE_FUNCTION();
    RequireExternalFilesEnabled();
    EnsurePool();
    const std::string stripped(StripQueryParams(url));
    const uint64_t size = buffer->Size();
    CallLog log(GetLogger(), "GetObject", g_getObjectCalls, stripped, ", ", offset, ", ", size);
    return Logged(log,
                  [&]
                  {
                      VELOR_STORE_TRACE(m_eventTracer, g_traceCalls, stripped, offset, size);
                      DEBUG_POINT(DebugPointNames::HttpStoreGetObject);
                      Pool::TaskPtr task = FetchRangeAsync(url, buffer, offset);
                      const HttpObject object = std::get<HttpObject>(m_pool ? m_pool->AwaitTask(task) : TaskResult());
                      VerifyChecksum(expectedChecksum, object.checksum);
                      if (options.cacheHit)
                          *options.cacheHit = object.cacheStatus == RemoteCacheStatus::Hit;
                      return MemRange(object.data, object.size);
                  });
}

HeadObjectResult HttpStore::HeadObject(const std::string& url)
{
    VELOR_PROFILE_FUNCTION();
    RequireExternalFilesEnabled();
    EnsurePool();
    const std::string stripped(StripQueryParams(url));
    CallLog log(GetLogger(), "HeadObject", g_headObjectCalls, stripped);
    return Logged(log,
                  [&]
                  {
                      VELOR_STORE_TRACE(m_eventTracer, g_traceCalls, stripped);
                      DEBUG_POINT(DebugPointNames::HttpStoreHeadObject);
                      Pool::TaskPtr task = FetchHeadAsync(url);
                      return std::get<HeadObjectResult>(m_pool->AwaitTask(task));
                  });
}

HttpFileSizeResult HttpStore::FetchHttpFileSize(const std::string& url)
{
    VELOR_PROFILE_FUNCTION();
    RequireExternalFilesEnabled();
    EnsurePool();
    const std::string stripped(StripQueryParams(url));
    CallLog log(GetLogger(), "FetchHttpFileSize", g_fileSizeCalls, stripped);
    return Logged(log,
                  [&]
                  {
                      VELOR_STORE_TRACE(m_eventTracer, g_traceCalls, stripped);
                      Pool::TaskPtr task = FetchHttpFileSizeAsync(url);
                      return std::get<HttpFileSizeResult>(m_pool->AwaitTask(task));
                  });
}

void HttpStore::ResetConnections()
{
    LOG_NOTICE(GetLogger(), "Resetting HTTP store connections");
    m_resetFlag->exchange(true, std::memory_order_acq_rel);
    m_resetFlag = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<HttpObjectAccessorBase> previous = m_accessor;
    m_accessor = m_accessorFactory();
    previous->AbortInflightRequests();
}

void HttpStore::ChangeConcurrency(const ObjectStoreConcurrency& concurrency)
{
    const uint32_t previous = m_concurrency.maxDownloadConns;
    m_concurrency = concurrency;
    if (!m_pool || concurrency.maxDownloadConns == previous)
        return;
    m_pool->Resize(concurrency.maxDownloadConns);
}

void HttpStore::ChangeConnectionParams(const ConnectionParams& params)
{
    LOG_DEBUG(GetLogger(), "Changing connection params...");
    const ObjectStoreProviderConfig config = ObjectStoreHelper::ConfigurationChanges(params);
    m_clientConfiguration.proxy = config.proxy;
    m_accessor->Reconfigure(m_clientConfiguration);
    LOG_DEBUG(GetLogger(), "Connection params changed.");
}

ConnectionParams HttpStore::GetConnectionParams() const
{
    VELOR_THROW(NotImplementedException("This operation is not implemented."));
}

void HttpStore::ChangedRemoteCacheConfiguration(const std::optional<RemoteCacheConfiguration>& configuration)
{
    std::unique_ptr<HttpRequestBuilder> builder = BuildRequestBuilder(configuration);
    m_accessorFactory = MakeAccessorFactory(configuration);
    m_accessor->SetRequestBuilder(std::move(builder));
}
