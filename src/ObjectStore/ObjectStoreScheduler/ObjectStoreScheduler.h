#pragma once
// ObjectStoreScheduler: the actor between the users of the object store (above all the log store) and
// the back-end store actor. It serves the same interfaces as a back end, so callers cannot tell them
// apart, and it never changes a result or an exception of the back end.
//
//   caller --GetObject/PutObject--> state check -> trace -> operation wrapper (stats, outcome, connection
//     report, completion) -> retry loop (TimeoutRetryStrategy) -> GET or PUT throttler (request window,
//     byte rate, priority wait lists) -> back end
//   HeadObject, DeleteObject, bucket operations, ListObjects: the same road without a throttler
//   URL operations (HttpObjectStore): the road of GetObject through the GET throttler, gated by the
//     connection switch instead of the connection state
//
// Per direction (GET, PUT):
//   - a request window (CongestionControl; AIMD(0.1, 2.0) unless the policy is 0) over 1..Max*Conns,
//     moved by every reported outcome, whose changes reach the throttler and the limit event;
//   - a byte rate (Max*Rate), refilled by a 10 ms tick that runs only while a throttler needs it; a call
//     never costs more than the bucket's capacity (rate + burst), so a large object cannot head its wait
//     list for good under a low rate;
//   - a latency observer that times every throttled call.
//
// Retries: every failed attempt of an operation with retries is issued again after a capped back-off
// until "RetryTimeout" (TimeoutRetryStrategy.h); first attempts queue at priority 0, re-attempts at 5.
// A call cancelled while it waits in a throttler ends with "Operation was cancelled!".
//
// Connection state: Initial -> Accessible on a success; -> Inaccessible on a counted failure (retried
// operations whose final failure the policy calls retriable) or ConnectionDown. While Inaccessible, bucket
// and object operations fail at once with ObjectStoreInaccessibleException, waiting calls are failed and
// the limits read 0; the idle probe (Ping every `pingInterval`, BucketExists with retries) brings the
// store back. Only the newest connection generation (ChangeConnectionParams raises it) asks for a proxy
// reconfiguration; older ones still move the state.
//
// Settings: section "ObjectScheduler" (ObjectStoreSchedulerSettings.h), registered at start under the
// actor's name and applied again by SetConfig. Proxies: with a resolver, each resolution report and each
// lost-store failure may switch the back end to the next proxy configuration.
//
// Threads: everything runs on the actor's thread, one message at a time, in coroutines that suspend at
// the throttlers, the back end and the back-off; nothing is locked. The proxy observer runs its own thread
// and only sends messages. Time comes from a SchedulerClock (tests inject one).

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "Actors/CallableActor.h"
#include "Actors/Throttler.h"
#include "Common/Logger/CoalescingLogger.h"
#include "Common/Logger/ThresholdGauge.h"
#include "Common/Proxy/ProxyResolverBase.h"
#include "Common/Utils/Event.h"
#include "ConfigManager/ConfigManagerBase.h"
#include "ObjectStore/Interfaces/ErrorRetryPolicy.h"
#include "ObjectStore/Interfaces/HttpObjectStore.h"
#include "ObjectStore/Interfaces/ObjectStore.h"
#include "ObjectStore/Interfaces/ObjectStoreConfig.h"
#include "ObjectStore/Interfaces/ObjectStoreSchedulerBase.h"
#include "ObjectStore/Interfaces/RemoteCacheControl.h"
#include "ObjectStore/Interfaces/RouterStatsProvider.h"
#include "ObjectStore/Interfaces/StoreSchedulerEventSource.h"
#include "ObjectStore/ObjectStoreScheduler/CongestionControl.h"
#include "ObjectStore/ObjectStoreScheduler/SchedulerClock.h"
#include "ObjectStore/ObjectStoreScheduler/TimeoutRetryStrategy.h"

class EventTracer;
class ProxyObserver;

enum class ConnectionState : uint32_t
{
    Initial = 0,
    Accessible = 1,
    Inaccessible = 2,
};

class ObjectStoreScheduler
    : public CallableActor<ObjectStore, ObjectStoreConfig, HttpObjectStore, ObjectStoreSchedulerBase,
                           RemoteCacheControl, StoreSchedulerEventSource, RouterStatsProvider, Config::Configurable>
{
public:
    // 0: no congestion control; any other value: AIMD.
    using CongestionControlPolicy = uint8_t;

    enum class LimitType : uint8_t
    {
        Upload = 0,
        Download = 1,
    };

    enum class OperationOutcome : uint32_t
    {
        Failure = 0,
        Success = 1,
        Cancelled = 2,
    };

    // A ThresholdLogger whose three thresholds can be set as stored, without reordering.
    class LatencyLogger : public ThresholdLogger
    {
    public:
        LatencyLogger() : ThresholdLogger(60, 0.99) {}
        void SetThresholds(int64_t low, int64_t medium, int64_t high);
    };

    // Times every call a throttler sends: BeforeCall notes the send time, OnCallCompletion samples the
    // latency into the latency logger and the statistics record.
    class OperationObserver : public ThrottlerOperationObserver
    {
    public:
        OperationObserver(std::shared_ptr<LatencyLogger> logger, OperationStats* stats,
                          std::shared_ptr<const SchedulerClock> clock);
        void BeforeCall(QueryMessage* query) override;
        void OnCallCompletion(FutureMessage* future) override;
        size_t GetOpenCallCount() const { return m_openCalls.size(); }

    private:
        struct CallData
        {
            const FutureMessage* future;
            SchedulerClock::TimePoint sent;
        };
        std::shared_ptr<LatencyLogger> m_logger;
        OperationStats* m_stats;
        std::shared_ptr<const SchedulerClock> m_clock;
        std::list<CallData> m_openCalls;
    };

    static constexpr int64_t RATE_TICK_INTERVAL_MS = 10;
    static constexpr int64_t PROXY_RESOLUTION_SPACING_MS = 11000;
    static constexpr std::chrono::milliseconds ERROR_LOG_FLUSH_INTERVAL{1800000};

    ObjectStoreScheduler(std::string bucketName, std::string objectPrefix, std::shared_ptr<ActorRefBase> backEnd,
                         std::shared_ptr<ActorRefBase> configManager, unsigned long long rateBurst,
                         std::unique_ptr<ProxyResolverBase> proxyResolver,
                         std::shared_ptr<ObjectStore::ErrorRetryPolicy> retryPolicy,
                         std::chrono::milliseconds pingInterval, const CongestionControlPolicy& congestionPolicy,
                         std::shared_ptr<const SchedulerClock> clock = std::make_shared<SchedulerClock>());
    ~ObjectStoreScheduler() override;

    // ObjectStore
    Type GetStoreType() const override;
    std::string ConstructBucketName(std::string prefix, std::string volmarkId) const override;
    bool BucketExists(const std::string& bucket, const std::string& objectPrefix) override;
    void CreateBucket(const std::string& bucket, const std::string& objectPrefix) override;
    void EmptyBucket(const std::string& bucket) override;
    void DeleteBucket(const std::string& bucket, const std::string& objectPrefix) override;
    MemRange GetObject(const std::string& bucket, const std::string& key, BasicMutableBuffer* buffer, uint64_t offset,
                       GetObjectOptions options) override;
    void PutObject(const std::string& bucket, const std::string& key, MemRange data,
                   ObjectStoreRetryStrategy retryStrategy) override;
    ObjectInfo HeadObject(const std::string& bucket, const std::string& key) override;
    void DeleteObject(const std::string& bucket, const std::string& key) override;
    std::vector<ObjectInfo> ListObjects(const std::string& bucket, const std::string& prefix,
                                        ListObjectsContext* context) override;

    void OnStart() override;
    void OnStop() override;

    // ObjectStoreConfig
    void ChangeConnectionParams(const ConnectionParams& params) override;
    void ChangeConcurrency(const ObjectStoreConcurrency& concurrency) override;
    ConnectionParams GetConnectionParams() const override;

    // HttpObjectStore
    MemRange GetObject(const std::string& url, const std::optional<std::string>& expectedChecksum,
                       BasicMutableBuffer* buffer, uint64_t offset, GetObjectOptions options) override;
    HeadObjectResult HeadObject(const std::string& url) override;
    HttpFileSizeResult FetchHttpFileSize(const std::string& url) override;

    // StoreSchedulerEventSource
    void RegisterForConnectionChange(std::shared_ptr<EventHandlerBase<bool>> handler) override;
    void DeregisterForConnectionChange(std::shared_ptr<EventHandlerBase<bool>> handler) override;
    void RegisterForGetLimitChange(std::shared_ptr<EventHandlerBase<unsigned int>> handler) override;
    void DeregisterForGetLimitChange(std::shared_ptr<EventHandlerBase<unsigned int>> handler) override;
    void RegisterForPutLimitChange(std::shared_ptr<EventHandlerBase<unsigned int>> handler) override;
    void DeregisterForPutLimitChange(std::shared_ptr<EventHandlerBase<unsigned int>> handler) override;

    // ObjectStoreSchedulerBase
    ObjectStorePerformance GetPerformance() const override;
    ObjectStoreInfo GetInfo() override;
    void SetGetConfig(const ObjectStoreSchedulerConfig& config) override;
    void SetPutConfig(const ObjectStoreSchedulerConfig& config) override;
    void SetMaxRetryTime(int64_t milliseconds) override;
    void ConnectionUp() override;
    void ConnectionDown() override;
    void TryReconfigureProxySettings() override;
    void TryReconfigureProxySettingsAsync() override;
    // Also ObjectStoreConfig::ResetConnections.
    void ResetConnections() override;

    // Config::Configurable
    void SetConfig(const Config::SettingList& settings) override;
    Config::EffectiveConfigMap GetVariableEffectiveConfig() override;
    Config::ConfigStatusList GetConfigStatus() override { return {}; }

    // RemoteCacheControl
    void ChangedRemoteCacheConfiguration(const std::optional<RemoteCacheConfiguration>& configuration) override;

    // RouterStatsProvider
    RouterStats GetStats() const override;

    // Registers the actor as the target of its section and returns the section's settings; without a
    // configuration manager, the defaults of the section.
    virtual Config::SettingList RegisterForTargetSettings() const;

    void Ping() override;
    void ClockTick() override;
    void CheckConnectionState() override;

    // protocol + "://" + endpoint, a later pair winning; "://" for an empty list.
    static std::string GetObjectStoreEndpoint(const ConnectionParams& params);
    // The value of the first pair with exactly this key; `out` unchanged when there is none.
    static bool TryGetObjectStoreParam(const ConnectionParams& params, const std::string& key, std::string* out);

    // For tests and diagnostics: the current state, read on the actor's thread.
    ConnectionState GetConnectionState() const { return m_connectionState; }
    bool IsConnectionUp() const { return m_connectionUp; }
    const std::string& GetBucketName() const { return m_bucketName; }
    uint64_t GetConnectionGeneration() const { return m_connectionGeneration; }

private:
    struct Attempt;

    void Initialize();
    void SetUpLatencyLoggers(const Config::SettingList& settings) const;
    void ApplySettings(const Config::SettingList& settings);
    void LogReconfigureEvent(const ConnectionParams& oldParams, const ConnectionParams& newParams) const;
    void SetLimiterConfig(const char* name, CongestionControl* control, const ObjectStoreSchedulerConfig& config);
    void ApplyLimiterConfig(const char* name, CongestionControl* control, Throttler* throttler,
                            Event<unsigned int>* event, const ObjectStoreSchedulerConfig& config);

    void OnGetCompleted(OperationOutcome outcome);
    void OnPutCompleted(OperationOutcome outcome);
    void OnRequestCompleted(const char* name, CongestionControl* control, Throttler* throttler,
                            Event<unsigned int>* event, OperationOutcome outcome);

    void StartRateLimiter();
    void DoSetRateLimit(LimitType type, uint64_t rate);

    void UpdateConnectionState(OperationOutcome outcome, uint64_t generation);
    void SchedulePing();
    void CheckFilesystemState() const;
    void CheckHttpStoreState() const;

    void InitialAsyncProxyResolution();
    bool UpdateProxyConfig(const TcpProxyConfig& config, ConnectionParams* params) const;

    // The operation wrapper of every scheduled operation (ObjectStoreScheduler.cpp).
    template <class Call, class Completion>
    auto AwaitExecute(const char* name, OperationKind kind, ObjectStoreRetryStrategy retryChoice, Call&& call,
                      OperationStats* stats, Completion&& completion) -> decltype(call());
    // One attempt through a throttler: `reattempt` chooses the wait list (5 for re-attempts, 0 first).
    template <class Method, class... Args>
    auto AwaitThrottled(Throttler* throttler, bool* madeAttempt, uint64_t cost, Method method, Args&&... args) ->
        typename MethodTraits<Method>::Result;
    // The outer failure handler: logs the failure that left an operation (by its kind) and rethrows it.
    void LogOperationFailure(const char* name, const std::string& argument, const std::exception_ptr& error) const;

    std::shared_ptr<ActorRefBase> m_configManager;
    std::unique_ptr<CongestionControl> m_getControl;
    std::unique_ptr<CongestionControl> m_putControl;
    EventTracer* m_eventTracer = nullptr;
    std::string m_bucketName;
    std::string m_objectPrefix;
    std::shared_ptr<ActorRefBase> m_backEnd;
    unsigned long long m_rateBurst;
    std::chrono::milliseconds m_pingInterval;
    uint64_t m_rateTickInterval = RATE_TICK_INTERVAL_MS;
    CongestionControlPolicy m_congestionPolicy;
    Event<bool> m_connectionHandlers;
    Event<unsigned int> m_getLimitHandlers;
    Event<unsigned int> m_putLimitHandlers;
    bool m_connectionUp = true;
    ConnectionState m_connectionState = ConnectionState::Initial;
    uint64_t m_operationsInFlight = 0;
    SchedulerClock::TimePoint m_lastCompletionTime{};
    ObjectStorePerformance m_performance;
    uint64_t m_connectionGeneration = 0;
    std::shared_ptr<const SchedulerClock> m_clock;
    std::shared_ptr<LatencyLogger> m_getLatencyLogger;
    std::shared_ptr<LatencyLogger> m_putLatencyLogger;
    std::shared_ptr<OperationObserver> m_getObserver;
    std::shared_ptr<OperationObserver> m_putObserver;
    std::shared_ptr<ObjectStore::ErrorRetryPolicy> m_retryPolicy;
    TimeoutRetryStrategy m_retryStrategy;
    std::shared_ptr<Throttler> m_getThrottler;
    std::shared_ptr<Throttler> m_putThrottler;
    bool m_rateLimiterStarted = false;
    bool m_clockTickScheduled = false;
    std::unique_ptr<ProxyResolverBase> m_proxyResolver;
    std::shared_ptr<ProxyObserver> m_proxyObserver;
    bool m_proxyReconfigurePending = false;
    SchedulerClock::TimePoint m_lastProxyResolution{};
    std::unique_ptr<CoalescingLogger> m_errorLogger;
};
