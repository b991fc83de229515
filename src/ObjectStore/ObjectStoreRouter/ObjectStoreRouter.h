#pragma once
// ObjectStoreRouter: the object store actor of a volmark whose reads may go through the remote cache
// proxy. It owns four stores, created at start from two factories:
//
//   <name>.Direct        bucket store, no configuration   every bucket operation; reads when the cache
//                                                         is not chosen or after a fallback; the probe
//                                                         "Direct"
//   <name>.Cache         bucket store, start config       reads under PreferCache; the probe "Cache"
//   Http<name>.Direct    HTTP store, no configuration     URL reads not served by the cache; HEAD and
//                                                         size probes by URL
//   Http<name>.Cache     HTTP store, start config         URL reads under PreferCache
//
// Policy: DirectOnly without a remote cache configuration, PreferCache with one. A read goes to the
// cache store when the policy is PreferCache and the cache state is Connected; otherwise to the direct
// store, except that a bucket read fails with ObjectStoreInaccessibleException while the direct state is
// not Connected, and a read that must come from the cache (`remoteCacheOnly`) fails so at once. A cache
// read failing with an ObjectStoreException falls back to the direct store (counted, logged, the cache
// state Disconnected), unless `remoteCacheOnly` is set or, for bucket reads, the direct state is not
// Connected: then the failure is the caller's. Reads wait for the first health check to end.
//
// Health: a check probes the direct store (and under PreferCache the cache store, both at once) with
// BucketExists; an answer (true or false) is Connected, a failure Disconnected; changes are logged as
// "<label> connection lost" (warning) or "<label> connection established" (notice). The next check
// starts one health period after the previous one ended, while the router runs.
//
// ChangeConnectionParams, ChangeConcurrency and ResetConnections go to the direct stores, and under
// PreferCache to the cache stores too; every call runs to its end, then the first failure is thrown.
// The last connection parameters and concurrency are kept, and reach both cache stores when the policy
// turns PreferCache, before any read goes to them. A configuration change goes to the cache store, then
// to the HTTP cache store, and then sets the policy; a failure ends it with the policy unchanged.
//
// Runs on its actor: states, policy and counters are touched only by its own coroutines.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Actors/CallableActor.h"
#include "Actors/NotificationEvent.h"
#include "ObjectStore/Interfaces/HttpObjectStore.h"
#include "ObjectStore/Interfaces/ObjectStore.h"
#include "ObjectStore/Interfaces/ObjectStoreConfig.h"
#include "ObjectStore/Interfaces/RemoteCacheControl.h"
#include "ObjectStore/Interfaces/RouterStatsProvider.h"
#include "ObjectStore/ObjectStoreRouter/HealthBase.h"

enum class ObjectStoreConnectionState : uint8_t
{
    Initial = 0,
    Connected = 1,
    Disconnected = 2,
};

class ObjectStoreRouter : public CallableActor<ObjectStore, HttpObjectStore, ObjectStoreConfig, HealthBase,
                                               RemoteCacheControl, RouterStatsProvider>
{
public:
    enum class Policy : uint8_t
    {
        PreferCache = 0,
        DirectOnly = 1,
    };
    enum class StoreType : uint8_t
    {
        Direct = 0,
        Cache = 1,
    };
    using StoreFactory = std::function<Actor*(const std::optional<RemoteCacheConfiguration>&)>;

    static constexpr unsigned STORE_STOP_SECONDS = 300;

    ObjectStoreRouter(StoreFactory bucketStoreFactory, StoreFactory httpStoreFactory,
                      const std::optional<RemoteCacheConfiguration>& startConfiguration, std::string bucket,
                      std::string objectPrefix, std::chrono::milliseconds healthPeriod);

    static const char* PolicyName(Policy policy);

    void OnStart() override;
    void OnStop() override;

    // ObjectStore: GetObject routes; every other operation goes to the direct store.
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

    // HttpObjectStore: GetObject routes; HEAD and size probes go to the HTTP direct store.
    MemRange GetObject(const std::string& url, const std::optional<std::string>& expectedChecksum,
                       BasicMutableBuffer* buffer, uint64_t offset, GetObjectOptions options) override;
    HeadObjectResult HeadObject(const std::string& url) override;
    HttpFileSizeResult FetchHttpFileSize(const std::string& url) override;

    // ObjectStoreConfig
    void ChangeConnectionParams(const ConnectionParams& params) override;
    void ChangeConcurrency(const ObjectStoreConcurrency& concurrency) override;
    void ResetConnections() override;
    ConnectionParams GetConnectionParams() const override;

    // HealthBase
    void CheckHealth() override;
    // RemoteCacheControl
    void ChangedRemoteCacheConfiguration(const std::optional<RemoteCacheConfiguration>& configuration) override;
    // RouterStatsProvider
    RouterStats GetStats() const override { return m_stats; }

    // For tests.
    Policy GetPolicy() const { return m_policy; }
    ObjectStoreConnectionState GetDirectState() const { return m_directState; }
    ObjectStoreConnectionState GetCacheState() const { return m_cacheState; }

private:
    StoreType SelectStoreForGet(const GetObjectOptions& options, bool checkDirect) const;
    std::shared_ptr<FutureMessage> CheckStoreHealth(const std::shared_ptr<ActorRefBase>& store);
    void ApplyProbe(const std::shared_ptr<FutureMessage>& probe, const char* label, ObjectStoreConnectionState* state);
    std::vector<std::shared_ptr<ActorRefBase>> StoresOfPolicy(Policy policy) const;
    // Runs `call` on every store, waits for all, then throws the first failure.
    void
    ExecuteOnStores(const std::vector<std::shared_ptr<ActorRefBase>>& stores,
                    const std::function<std::shared_ptr<FutureMessage>(const std::shared_ptr<ActorRefBase>&)>& call);
    void AwaitStartup();

    StoreFactory m_bucketStoreFactory;
    StoreFactory m_httpStoreFactory;
    std::optional<RemoteCacheConfiguration> m_startConfiguration;
    std::shared_ptr<ActorRefBase> m_direct;
    std::shared_ptr<ActorRefBase> m_cache;
    std::shared_ptr<ActorRefBase> m_httpDirect;
    std::shared_ptr<ActorRefBase> m_httpCache;
    ObjectStoreConnectionState m_directState = ObjectStoreConnectionState::Initial;
    ObjectStoreConnectionState m_cacheState = ObjectStoreConnectionState::Initial;
    Policy m_policy;
    std::string m_bucket;
    std::string m_objectPrefix;
    std::chrono::milliseconds m_healthPeriod;
    RouterStats m_stats;
    NotificationEvent m_startup;
    // What the stores of the policy were last told, for the cache stores when the policy turns
    // PreferCache.
    std::optional<ConnectionParams> m_lastParams;
    std::optional<ObjectStoreConcurrency> m_lastConcurrency;
};
