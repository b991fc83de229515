#pragma once
// HttpStore: the object store actor for objects addressed by a complete URL (external files linked by
// HTTP(S), data-store objects read through presigned URLs). One child of the router reaches the URLs
// directly; the other is built with the remote cache configuration, so that its ranged reads travel
// through the remote cache proxy (HEAD requests and size probes always go to the URL itself).
//
//   actor thread                         executor pool (download-count threads, made at the first
//   GetObject / HeadObject /             admitted request)
//   FetchHttpFileSize --StartAsyncTask-->  task: check the reset flag, run the accessor's blocking call,
//        ^  (the coroutine suspends)       on failure check the flag again
//        +--------- AwaitTask <------------ answer or exception
//
// Rules:
//   - every request is refused with ObjectStoreOperationCancelledException "Operation was cancelled!"
//     unless the setting "ExternalFilesEnabled" of target "FileSystem" is True;
//   - one attempt per call, no retry; failures keep their retriable flag;
//   - an expected checksum must equal the answer's ETag with its '"' removed (case-sensitive, untrimmed):
//     HttpStoreInvalidChecksumException "Failed to get checksum" without an ETag, "Expected checksum E ,
//     actual checksum: A" on a mismatch;
//   - a read returns the bytes written at `offset`, at most the buffer (HttpObjectAccessor::GetObject);
//   - ResetConnections closes one generation: its tasks end with ObjectStoreConnectionResetException
//     "Connection was reset, retrying on new connection." (also a size probe that itself returned a
//     status), its HTTP client is aborted, and a new accessor serves the tasks created afterwards;
//   - ChangeConcurrency with a new download count drops the unfinished tasks ("Dropped.") and resizes
//     the pool; ChangeConnectionParams changes only the proxy; ChangedRemoteCacheConfiguration swaps the
//     request builder of the current accessor and of those made at later resets;
//   - URLs reach logs and traces only up to their first "?";
//   - TLS servers are always verified (the client layer cannot turn it off; `verifySsl` false is logged
//     and refused).
// Stop aborts the current generation's transfers, so no stalled answer holds the stop, then destroys
// the pool: running calls end, every unfinished task fails with "Dropped.".
//
// Runs on its actor; pool threads touch only what each task captured (URL, accessor, flag, buffer).

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "Actors/CallableActor.h"
#include "ConfigManager/ConfigManagerBase.h"
#include "ObjectStore/HttpStore/Helpers/AwsThreadPool.h"
#include "ObjectStore/HttpStore/HttpObjectAccessor.h"
#include "ObjectStore/Interfaces/HttpObjectStore.h"
#include "ObjectStore/Interfaces/ObjectStoreConfig.h"
#include "ObjectStore/Interfaces/RemoteCacheControl.h"

class EventTracer;

class HttpStore : public CallableActor<HttpObjectStore, ObjectStoreConfig, RemoteCacheControl, Config::ConfigObserver>
{
public:
    static constexpr const char* CONFIG_TARGET = "FileSystem";
    static constexpr const char* EXTERNAL_FILES_ENABLED = "ExternalFilesEnabled";
    static constexpr const char* TRACER_NAME = "httpstore";

    using TaskResult = std::variant<HttpObject, HeadObjectResult, HttpFileSizeResult>;
    using Pool = AwsThreadPool<TaskResult>;
    using ResetFlag = std::shared_ptr<std::atomic<bool>>;
    using AccessorFactory = std::function<std::shared_ptr<HttpObjectAccessorBase>()>;

    HttpStore(const ObjectStoreConcurrency& concurrency, const TcpProxyConfig& proxy,
              const std::optional<RemoteCacheConfiguration>& remoteCache, bool verifySsl,
              const std::shared_ptr<ActorRefBase>& configManager);
    ~HttpStore() override;

    void OnStart() override;
    void OnStop() override;

    // HttpObjectStore
    MemRange GetObject(const std::string& url, const std::optional<std::string>& expectedChecksum,
                       BasicMutableBuffer* buffer, uint64_t offset, GetObjectOptions options) override;
    HeadObjectResult HeadObject(const std::string& url) override;
    HttpFileSizeResult FetchHttpFileSize(const std::string& url) override;

    // ObjectStoreConfig
    void ChangeConnectionParams(const ConnectionParams& params) override;
    void ChangeConcurrency(const ObjectStoreConcurrency& concurrency) override;
    void ResetConnections() override;
    // NotImplementedException.
    ConnectionParams GetConnectionParams() const override;

    // RemoteCacheControl
    void ChangedRemoteCacheConfiguration(const std::optional<RemoteCacheConfiguration>& configuration) override;

    // Config::ConfigObserver
    void OnConfigChanged(const Config::SettingList& settings) override;

    static HttpClientConfiguration BuildHttpClientConfiguration(const TcpProxyConfig& proxy, bool verify);
    static std::unique_ptr<HttpRequestBuilder>
    BuildRequestBuilder(const std::optional<RemoteCacheConfiguration>& remoteCache);
    static void VerifyChecksum(const std::optional<std::string>& expected, const std::optional<std::string>& actual);
    static void ValidateRequestIsResetted(const ResetFlag& flag);

    // For tests: the pool's thread count (0 without a pool) and the client configuration.
    size_t PoolSize() const { return m_pool ? m_pool->Size() : 0; }
    const HttpClientConfiguration& GetClientConfiguration() const { return m_clientConfiguration; }

private:
    void RequireExternalFilesEnabled() const;
    void EnsurePool();
    AccessorFactory MakeAccessorFactory(const std::optional<RemoteCacheConfiguration>& remoteCache);

    Pool::TaskPtr FetchRangeAsync(const std::string& url, BasicMutableBuffer* buffer, uint64_t offset);
    Pool::TaskPtr FetchHeadAsync(const std::string& url);
    Pool::TaskPtr FetchHttpFileSizeAsync(const std::string& url);

    HttpClientConfiguration m_clientConfiguration;
    AccessorFactory m_accessorFactory;
    std::shared_ptr<HttpObjectAccessorBase> m_accessor;
    std::unique_ptr<Pool> m_pool;
    std::shared_ptr<ActorRefBase> m_configManager;
    ObjectStoreConcurrency m_concurrency;
    EventTracer* m_eventTracer;
    Config::OptionalBoolean m_externalFiles = Config::OptionalBoolean::Unset;
    ResetFlag m_resetFlag;
};
