#include "ObjectStore/ObjectStoreRouter/ObjectStoreRouter.h"

#include "Actors/ActorSystem.h"
#include "Common/Exception/Exception.h"
#include "Common/Logger/Logger.h"
#include "ObjectStore/ObjectStoreExceptions.h"

ObjectStoreRouter::ObjectStoreRouter(StoreFactory bucketStoreFactory, StoreFactory httpStoreFactory,
                                     const std::optional<RemoteCacheConfiguration>& startConfiguration,
                                     std::string bucket, std::string objectPrefix,
                                     std::chrono::milliseconds healthPeriod)
    : m_bucketStoreFactory(std::move(bucketStoreFactory)), m_httpStoreFactory(std::move(httpStoreFactory)),
      m_startConfiguration(startConfiguration), m_policy(startConfiguration ? Policy::PreferCache : Policy::DirectOnly),
      m_bucket(std::move(bucket)), m_objectPrefix(std::move(objectPrefix)), m_healthPeriod(healthPeriod),
      m_startup(this, false)
{
}

const char* ObjectStoreRouter::PolicyName(Policy policy)
{
    return policy == Policy::PreferCache ? "PreferCache" : "DirectOnly";
}

void ObjectStoreRouter::OnStart()
{
    LOG_INFO(GetLogger(), "Started with policy: ", PolicyName(m_policy));
    ActorSystem* system = GetActorSystem();
    const std::string name = GetHost()->GetName();
    auto create = [&](const std::string& storeName, const StoreFactory& factory,
                      const std::optional<RemoteCacheConfiguration>& configuration)
    {
        return system->CreateActorOf(system->GetDefaultDispatcher(), storeName,
                                     [factory, configuration] { return factory(configuration); });
    };
    m_direct = create(name + ".Direct", m_bucketStoreFactory, std::nullopt);
    m_cache = create(name + ".Cache", m_bucketStoreFactory, m_startConfiguration);
    m_httpDirect = create("Http" + name + ".Direct", m_httpStoreFactory, std::nullopt);
    m_httpCache = create("Http" + name + ".Cache", m_httpStoreFactory, m_startConfiguration);
    // The first check signals the start-up event when it ends, whatever its outcome.
    Async(GetCurrentPriority(), GetSelf(), &HealthBase::CheckHealth);
}

void ObjectStoreRouter::OnStop()
{
    const RouterStoreStats& object = m_stats.objectStore;
    const RouterStoreStats& http = m_stats.httpStore;
    LOG_DEBUG(GetLogger(), "Stopping. Stats - Direct GETs: ", object.directGets, ", Cache GETs: ", object.cacheGets,
              ", Cache GET fallbacks: ", object.cacheGetFallbacks);
    LOG_DEBUG(GetLogger(), "Stopping. HTTP Stats - Direct GETs: ", http.directGets, ", Cache GETs: ", http.cacheGets,
              ", Cache GET fallbacks: ", http.cacheGetFallbacks);
    if (ActorSystem* system = GetActorSystem())
        for (const auto& store : {m_direct, m_cache, m_httpDirect, m_httpCache})
            if (store)
                system->StopActor(store, STORE_STOP_SECONDS);
    CallableActor::OnStop();
}

void ObjectStoreRouter::AwaitStartup()
{
    if (!m_startup.IsSignalled())
        m_startup.Await();
}

ObjectStoreRouter::StoreType ObjectStoreRouter::SelectStoreForGet(const GetObjectOptions& options,
                                                                  bool checkDirect) const
{
    if (m_policy == Policy::PreferCache && m_cacheState == ObjectStoreConnectionState::Connected)
        return StoreType::Cache;
    if (checkDirect && m_directState != ObjectStoreConnectionState::Connected)
        VELOR_THROW(ObjectStoreInaccessibleException());
    if (options.remoteCacheOnly)
        VELOR_THROW(ObjectStoreInaccessibleException());
    return StoreType::Direct;
}

MemRange ObjectStoreRouter::GetObject(const std::string& bucket, const std::string& key, BasicMutableBuffer* buffer,
                                      uint64_t offset, GetObjectOptions options)
{
    AwaitStartup();
    bool localHit = false;
    bool localServed = false;
    if (!options.cacheHit)
        options.cacheHit = &localHit;
    if (!options.servedFromCache)
        options.servedFromCache = &localServed;
    RouterStoreStats& stats = m_stats.objectStore;
    if (SelectStoreForGet(options, true) == StoreType::Cache)
    {
        std::string failure;
        try
        {
            const MemRange range =
                Await(GetCurrentPriority(), m_cache,
                      static_cast<MemRange (ObjectStore::*)(const std::string&, const std::string&, BasicMutableBuffer*,
                                                            uint64_t, GetObjectOptions)>(&ObjectStore::GetObject),
                      bucket, key, buffer, offset, options);
            m_cacheState = ObjectStoreConnectionState::Connected;
            ++stats.cacheGets;
            stats.cacheGetTotalBytes += range.Size();
            ++(*options.cacheHit ? stats.cacheHits : stats.cacheMisses);
            *options.servedFromCache = true;
            return range;
        }
        catch (const ObjectStoreException& e)
        {
            if (options.remoteCacheOnly || m_directState != ObjectStoreConnectionState::Connected)
                throw;
            failure = GetExceptionShortWhat(e);
        }
        ++stats.cacheGetFallbacks;
        LOG_WARNING(GetLogger(), "Cache GetObject failed, falling back to direct: ", failure);
        m_cacheState = ObjectStoreConnectionState::Disconnected;
    }
    const MemRange range =
        Await(GetCurrentPriority(), m_direct,
              static_cast<MemRange (ObjectStore::*)(const std::string&, const std::string&, BasicMutableBuffer*,
                                                    uint64_t, GetObjectOptions)>(&ObjectStore::GetObject),
              bucket, key, buffer, offset, options);
    m_directState = ObjectStoreConnectionState::Connected;
    ++stats.directGets;
    stats.directGetTotalBytes += range.Size();
    *options.servedFromCache = false;
    return range;
}

MemRange ObjectStoreRouter::GetObject(const std::string& url, const std::optional<std::string>& expectedChecksum,
                                      BasicMutableBuffer* buffer, uint64_t offset, GetObjectOptions options)
{
    AwaitStartup();
    bool localHit = false;
    bool localServed = false;
    if (!options.cacheHit)
        options.cacheHit = &localHit;
    if (!options.servedFromCache)
        options.servedFromCache = &localServed;
    RouterStoreStats& stats = m_stats.httpStore;
    using HttpGet = MemRange (HttpObjectStore::*)(const std::string&, const std::optional<std::string>&,
                                                  BasicMutableBuffer*, uint64_t, GetObjectOptions);
    if (SelectStoreForGet(options, false) == StoreType::Cache)
    {
        std::string failure;
        try
        {
            const MemRange range =
                Await(GetCurrentPriority(), m_httpCache, static_cast<HttpGet>(&HttpObjectStore::GetObject), url,
                      expectedChecksum, buffer, offset, options);
            m_cacheState = ObjectStoreConnectionState::Connected;
            ++stats.cacheGets;
            stats.cacheGetTotalBytes += range.Size();
            ++(*options.cacheHit ? stats.cacheHits : stats.cacheMisses);
            *options.servedFromCache = true;
            return range;
        }
        catch (const ObjectStoreException& e)
        {
            if (options.remoteCacheOnly)
                throw;
            failure = GetExceptionShortWhat(e);
        }
        ++stats.cacheGetFallbacks;
        LOG_WARNING(GetLogger(), "Cache HTTP GetObject failed, falling back to direct: ", failure);
        m_cacheState = ObjectStoreConnectionState::Disconnected;
    }
    const MemRange range = Await(GetCurrentPriority(), m_httpDirect, static_cast<HttpGet>(&HttpObjectStore::GetObject),
                                 url, expectedChecksum, buffer, offset, options);
    ++stats.directGets;
    stats.directGetTotalBytes += range.Size();
    *options.servedFromCache = false;
    return range;
}

std::shared_ptr<FutureMessage> ObjectStoreRouter::CheckStoreHealth(const std::shared_ptr<ActorRefBase>& store)
{
    return Async(GetCurrentPriority(), store, &ObjectStore::BucketExists, m_bucket, m_objectPrefix);
}

void ObjectStoreRouter::ApplyProbe(const std::shared_ptr<FutureMessage>& probe, const char* label,
                                   ObjectStoreConnectionState* state)
{
    const ObjectStoreConnectionState outcome =
        probe->HasError() ? ObjectStoreConnectionState::Disconnected : ObjectStoreConnectionState::Connected;
    if (outcome == *state)
        return;
    if (outcome == ObjectStoreConnectionState::Disconnected)
        LOG_WARNING(GetLogger(), label, " connection lost");
    else
        LOG_NOTICE(GetLogger(), label, " connection established");
    *state = outcome;
}

void ObjectStoreRouter::CheckHealth()
{
    if (GetHost()->GetState() != ActorState::RUNNING)
        return;
    struct Next
    {
        ObjectStoreRouter* router;
        ~Next()
        {
            router->m_startup.Signal();
            if (router->GetHost()->GetState() == ActorState::RUNNING)
                router->AsyncAfter(router->GetCurrentPriority(), router->m_healthPeriod.count(), router->GetSelf(),
                                   &HealthBase::CheckHealth);
        }
    } next{this};
    std::vector<std::shared_ptr<FutureMessage>> probes{CheckStoreHealth(m_direct)};
    if (m_policy == Policy::PreferCache)
        probes.push_back(CheckStoreHealth(m_cache));
    AwaitAll(probes.begin(), probes.end());
    ApplyProbe(probes[0], "Direct", &m_directState);
    if (probes.size() > 1)
        ApplyProbe(probes[1], "Cache", &m_cacheState);
}

std::vector<std::shared_ptr<ActorRefBase>> ObjectStoreRouter::StoresOfPolicy(Policy policy) const
{
    if (policy == Policy::DirectOnly)
        return {m_direct, m_httpDirect};
    return {m_direct, m_cache, m_httpDirect, m_httpCache};
}

void ObjectStoreRouter::ExecuteOnStores(
    const std::vector<std::shared_ptr<ActorRefBase>>& stores,
    const std::function<std::shared_ptr<FutureMessage>(const std::shared_ptr<ActorRefBase>&)>& call)
{
    std::vector<std::shared_ptr<FutureMessage>> calls;
    for (const auto& store : stores)
        calls.push_back(call(store));
    AwaitAll(calls.begin(), calls.end());
    for (const auto& done : calls)
        if (done->HasError())
            std::rethrow_exception(done->GetError());
}

void ObjectStoreRouter::ChangeConnectionParams(const ConnectionParams& params)
{
    m_lastParams = params;
    ExecuteOnStores(StoresOfPolicy(m_policy), [&](const auto& store)
                    { return Async(GetCurrentPriority(), store, &ObjectStoreConfig::ChangeConnectionParams, params); });
}

void ObjectStoreRouter::ChangeConcurrency(const ObjectStoreConcurrency& concurrency)
{
    m_lastConcurrency = concurrency;
    ExecuteOnStores(StoresOfPolicy(m_policy), [&](const auto& store)
                    { return Async(GetCurrentPriority(), store, &ObjectStoreConfig::ChangeConcurrency, concurrency); });
}

void ObjectStoreRouter::ResetConnections()
{
    ExecuteOnStores(StoresOfPolicy(m_policy), [&](const auto& store)
                    { return Async(GetCurrentPriority(), store, &ObjectStoreConfig::ResetConnections); });
}

ConnectionParams ObjectStoreRouter::GetConnectionParams() const
{
    return Await(GetCurrentPriority(), m_direct, &ObjectStoreConfig::GetConnectionParams);
}

void ObjectStoreRouter::ChangedRemoteCacheConfiguration(const std::optional<RemoteCacheConfiguration>& configuration)
{
    Await(GetCurrentPriority(), m_cache, &RemoteCacheControl::ChangedRemoteCacheConfiguration, configuration);
    Await(GetCurrentPriority(), m_httpCache, &RemoteCacheControl::ChangedRemoteCacheConfiguration, configuration);
    const Policy next = configuration ? Policy::PreferCache : Policy::DirectOnly;
    if (next == m_policy)
        return;
    if (next == Policy::PreferCache)
    {
        // Under DirectOnly the cache stores missed what reached the direct stores: they get it before
        // the first read goes to them.
        const std::vector<std::shared_ptr<ActorRefBase>> cacheStores{m_cache, m_httpCache};
        if (m_lastParams)
            ExecuteOnStores(cacheStores,
                            [&](const auto& store) {
                                return Async(GetCurrentPriority(), store, &ObjectStoreConfig::ChangeConnectionParams,
                                             *m_lastParams);
                            });
        if (m_lastConcurrency)
            ExecuteOnStores(cacheStores,
                            [&](const auto& store) {
                                return Async(GetCurrentPriority(), store, &ObjectStoreConfig::ChangeConcurrency,
                                             *m_lastConcurrency);
                            });
    }
    m_policy = next;
    LOG_INFO(GetLogger(), "Changed policy to: ", PolicyName(m_policy));
}

ObjectStore::Type ObjectStoreRouter::GetStoreType() const
{
    return Await(GetCurrentPriority(), m_direct, &ObjectStore::GetStoreType);
}

std::string ObjectStoreRouter::ConstructBucketName(std::string prefix, std::string volmarkId) const
{
    return Await(GetCurrentPriority(), m_direct, &ObjectStore::ConstructBucketName, prefix, volmarkId);
}

bool ObjectStoreRouter::BucketExists(const std::string& bucket, const std::string& objectPrefix)
{
    return Await(GetCurrentPriority(), m_direct, &ObjectStore::BucketExists, bucket, objectPrefix);
}

void ObjectStoreRouter::CreateBucket(const std::string& bucket, const std::string& objectPrefix)
{
    Await(GetCurrentPriority(), m_direct, &ObjectStore::CreateBucket, bucket, objectPrefix);
}

void ObjectStoreRouter::EmptyBucket(const std::string& bucket)
{
    Await(GetCurrentPriority(), m_direct, &ObjectStore::EmptyBucket, bucket);
}

void ObjectStoreRouter::DeleteBucket(const std::string& bucket, const std::string& objectPrefix)
{
    Await(GetCurrentPriority(), m_direct, &ObjectStore::DeleteBucket, bucket, objectPrefix);
}

void ObjectStoreRouter::PutObject(const std::string& bucket, const std::string& key, MemRange data,
                                  ObjectStoreRetryStrategy retryStrategy)
{
    Await(GetCurrentPriority(), m_direct, &ObjectStore::PutObject, bucket, key, data, retryStrategy);
}

ObjectInfo ObjectStoreRouter::HeadObject(const std::string& bucket, const std::string& key)
{
    return Await(
        GetCurrentPriority(), m_direct,
        static_cast<ObjectInfo (ObjectStore::*)(const std::string&, const std::string&)>(&ObjectStore::HeadObject),
        bucket, key);
}

void ObjectStoreRouter::DeleteObject(const std::string& bucket, const std::string& key)
{
    Await(GetCurrentPriority(), m_direct, &ObjectStore::DeleteObject, bucket, key);
}

std::vector<ObjectInfo> ObjectStoreRouter::ListObjects(const std::string& bucket, const std::string& prefix,
                                                       ListObjectsContext* context)
{
    return Await(GetCurrentPriority(), m_direct, &ObjectStore::ListObjects, bucket, prefix, context);
}

HeadObjectResult ObjectStoreRouter::HeadObject(const std::string& url)
{
    return Await(GetCurrentPriority(), m_httpDirect, &HttpObjectStore::HeadObject, url);
}

HttpFileSizeResult ObjectStoreRouter::FetchHttpFileSize(const std::string& url)
{
    return Await(GetCurrentPriority(), m_httpDirect, &HttpObjectStore::FetchHttpFileSize, url);
}
