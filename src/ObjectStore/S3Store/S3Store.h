#pragma once
// S3Store: the object store back end for S3 and S3-compatible services, one actor per volmark.
//
// It holds one S3Client (S3/S3Client.h) at a time, rebuilt and never changed in place when a setting that
// reaches it changes (connection parameters, concurrency, the remote cache, a reset, the first STS keys).
// Each operation copies the current client and its reset flag, starts one asynchronous call and awaits
// it on the actor's coroutine; the layer's thread settles the call through an AsyncTask, so no actor
// thread waits on the network. ResetConnections sets the flag of the current generation (its transfers
// stop at their next chunk and fail with ObjectStoreConnectionResetException) and starts a new one.
//
// Credentials: IAM keys from the provider configuration (new keys reach the signer of the running
// client), or STS keys from the setting "stsConfig" of "VolmarkConfig" (access key id, secret key,
// session token). There is no fallback to credentials of the environment: without usable keys a request
// is not sent and fails with the retriable ObjectStoreAuthException "No S3 credentials provided"; a store
// without a client (IAM credentials with one empty key) fails with ObjectStoreAccessDeniedException.
//
// Errors: S3StoreException carries the S3Error; the translation members below turn it into the object
// store exceptions. Beyond the plain contract:
//   - a read at or past the object's end (416) answers an empty range, as MemObjectStore does;
//   - a read whose answer is not the asked range (a 200 at an offset, a Content-Range elsewhere, a
//     body past the buffer) fails with a retriable S3StoreException; a 200 at offset 0 is cut to the
//     buffer;
//   - deleting a missing key succeeds (the service's answer);
//   - waits for a bucket (CreateBucket, EmptyBucket) give up after WAIT_ROUNDS rounds of 10 polls
//     1000 ms apart with a retriable ObjectStoreException carrying the warning text;
//   - a truncated listing page without keys, which leaves no marker to go on from, fails the listing.
//
// Runs on its actor; the credentials provider and the reset flags are shared with the layer's thread.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Actors/CallableActor.h"
#include "ConfigManager/ConfigManagerBase.h"
#include "ObjectStore/Interfaces/ObjectStore.h"
#include "ObjectStore/Interfaces/ObjectStoreConfig.h"
#include "ObjectStore/Interfaces/ObjectStoreProviderConfig.h"
#include "ObjectStore/Interfaces/RemoteCacheControl.h"
#include "ObjectStore/ObjectStoreExceptions.h"

class EventTracer;

namespace S3
{
class S3Client;
class UpdatableCredentialsProvider;
struct ClientConfiguration;
} // namespace S3

enum class StorageClass : uint8_t
{
    Standard = 0,
    IntelligentTiering = 1,
};

// "standard", "intelligentTiering"; another value: AssertionFailedException "Unknown storage class".
std::string StorageClassToString(StorageClass storageClass);
// Exact, case-sensitive; another text: InvalidArgumentException "Unknown storage class: " + text.
StorageClass StorageClassFromString(const std::string& text);
// "STANDARD", "INTELLIGENT_TIERING"; another value: AssertionFailedException "Unknown storage class".
std::string ToAwsStorageClass(StorageClass storageClass);

class S3Store : public CallableActor<ObjectStore, ObjectStoreConfig, RemoteCacheControl, Config::ConfigObserver>
{
public:
    static constexpr int WAIT_POLLS = 10;
    static constexpr int WAIT_ROUNDS = 6;
    static constexpr int64_t WAIT_POLL_MS = 1000;
    static constexpr const char* NO_CREDENTIALS_TEXT = "No S3 credentials provided";

    S3Store(const ObjectStoreProviderConfig& providerConfig, const ObjectStoreConcurrency& concurrency,
            StorageClass storageClass, const std::optional<RemoteCacheConfiguration>& remoteCache,
            const std::shared_ptr<ActorRefBase>& configManager);
    ~S3Store() override;

    void OnStart() override;
    void OnStop() override;

    // ObjectStore
    Type GetStoreType() const override { return S3; }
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

    // ObjectStoreConfig
    void ChangeConnectionParams(const ConnectionParams& params) override;
    void ChangeConcurrency(const ObjectStoreConcurrency& concurrency) override;
    void ResetConnections() override;
    ConnectionParams GetConnectionParams() const override;

    // RemoteCacheControl
    void ChangedRemoteCacheConfiguration(const std::optional<RemoteCacheConfiguration>& configuration) override;

    // Config::ConfigObserver
    void OnConfigChanged(const Config::SettingList& settings) override;

    // Throws ObjectStoreConnectionResetException when `flag` is set.
    static void ValidateRequestIsResetted(const std::shared_ptr<std::atomic<bool>>& flag);

    // The translation of S3 failures.
    static std::string GetS3ExceptionDetails(const S3StoreException& e);
    std::string TryHandleCommonException(const S3StoreException& e, const std::string& operation,
                                         const std::string& name) const;
    [[noreturn]] void HandleS3Exception(const S3StoreException& e, const std::string& operation,
                                        const std::string& bucket) const;
    [[noreturn]] void HandleS3PutException(const S3StoreException& e, const std::string& operation,
                                           const std::string& key, const std::string& bucket) const;
    [[noreturn]] void AwaitHandleS3GetException(const S3StoreException& e, const std::string& operation,
                                                const std::string& bucket, const std::string& key);

    // The client configuration the store builds its next client from (for tests and diagnostics).
    S3::ClientConfiguration MakeClientConfiguration() const;

private:
    void CreateCredentialsProvider();
    void ApplyStsConfig(const Config::Setting& setting);
    void CreateClient();
    bool WaitForOperation(const std::function<bool()>& predicate) const;
    void FilterVelorObjects(std::vector<ObjectInfo>* objects, const std::string& prefix) const;
    // The current client, or ObjectStoreAccessDeniedException; ObjectStoreAuthException without keys.
    std::shared_ptr<const S3::S3Client> RequireClient() const;
    std::string LocationConstraint() const;

    EventTracer* m_eventTracer;
    std::atomic<uint64_t> m_traceCalls{0};
    bool m_pendingClient = false;
    ObjectStoreProviderConfig m_providerConfig;
    ObjectStoreConcurrency m_concurrency;
    StorageClass m_storageClass;
    std::optional<RemoteCacheConfiguration> m_remoteCache;
    std::shared_ptr<S3::UpdatableCredentialsProvider> m_credentials;
    std::shared_ptr<const S3::S3Client> m_client;
    std::shared_ptr<ActorRefBase> m_configManager;
    std::shared_ptr<std::atomic<bool>> m_resetFlag;
};
