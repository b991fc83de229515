#pragma once
// AzureStore: the object store back end for Azure blob storage, one actor per volmark. A bucket is a blob
// container, an object a block blob.
//
// Connection generations: SetUp makes a fresh reset flag, a fresh cancellation source and a new client
// (account + blob client over its own connections), in that order, so a failed set-up still leaves a
// clear flag and an empty client. Each request copies the current client, flag and token; a reset sets
// the flag, cancels the source (every waiting request stops at its next chunk and ends in
// ObjectStoreConnectionResetException) and sets up the next generation. A reset before the first SetUp
// does nothing. Reconfiguration (a different configuration only) sets up anew without cancelling.
//
// Accounts: Emulated ignores the provider configuration and uses the emulator's public account at
// http://127.0.0.1:10000; Cloud takes the access key id as the account name and the secret key as the
// Base64 account key (checked decoding), at https://<account>.blob.<endpoint> (or the endpoint itself
// when it carries a scheme). No proxy is used. The account key signs every request (Shared Key); an
// account SAS (read + create, objects of the blob service) is only published, in "accessTokenConfig".
//
// Errors (HandleCommonException, first match):
//   code "ContainerNotFound"                                     BucketNotFoundException(bucket)
//   status 404                                                   ObjectNotFoundException(key)
//   code "AccountBeingCreated"/"InvalidAuthenticationInfo", 403  ObjectStoreAuthException(code; details)
//   anything else                                                ObjectStoreException "Azure error: " code
//                                                                "! Details: " details, retriable
// with GetObject's 404 (ObjectNotFoundException), PutObject's 413 (InternalErrorException "Blob too
// large!") and CreateBucket's 409 (retriable "Cannot create bucket because it's currently being
// deleted.") first. Beyond the plain contract:
//   - a read at or past the blob's end answers an empty range (as MemObjectStore does); a read whose
//     answer is not the range asked for fails retriably;
//   - DeleteBucket refuses (BucketNotEmptyException) while any blob of the container is left, inside the
//     object prefix or not: it pages through the whole listing until it finds one or the listing ends;
//   - ConstructBucketName collapses runs of "-", which container names may not hold;
//   - uploads to the emulator are repeated up to 10 times, 1 s apart, after a broken pipe or a reset
//     connection.
//
// Runs on its actor; the layer's threads only settle the futures it awaits.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Actors/CallableActor.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "ObjectStore/Interfaces/ObjectStore.h"
#include "ObjectStore/Interfaces/ObjectStoreConfig.h"
#include "ObjectStore/Interfaces/ObjectStoreProviderConfig.h"
#include "ObjectStore/Interfaces/RemoteCacheControl.h"
#include "ObjectStore/ObjectStoreExceptions.h"

namespace Azure
{
class AzureBlobClient;
struct StorageAccount;
} // namespace Azure
class AzureCancellationTokenSource;
class AzureCancellationToken;
class EventTracer;

// The store's own timer call: one renewal of the published SAS.
class AzureStoreInternal
{
public:
    virtual ~AzureStoreInternal() = default;
    virtual void ScheduledGenerateSasToken() = 0;
};

template <class Face> class ActorFaceOf<AzureStoreInternal, Face> : public ActorFaceForwarder<AzureStoreInternal, Face>
{
public:
    void ScheduledGenerateSasToken() override { return this->Forward(&AzureStoreInternal::ScheduledGenerateSasToken); }
};

class AzureStore : public CallableActor<ObjectStore, ObjectStoreConfig, AzureStoreInternal, RemoteCacheControl>
{
public:
    enum class StorageType : uint8_t
    {
        Cloud = 0,
        Emulated = 1,
    };
    static constexpr unsigned THREAD_POOL_SIZE = 65;
    static constexpr unsigned MAX_UPLOAD_ATTEMPTS = 11;
    static constexpr int64_t UPLOAD_RETRY_PAUSE_MS = 1000;
    static constexpr const char* NO_CLIENT_TEXT = "Cannot connect to Azure blob store due to invalid configuration";

    struct AzureClient
    {
        std::unique_ptr<Azure::StorageAccount> account;
        std::unique_ptr<Azure::AzureBlobClient> client;
        ~AzureClient();
    };

    AzureStore(VolmarkVersion volmarkVersion, StorageType storageType, const ObjectStoreProviderConfig& providerConfig,
               bool sasRenewal);
    ~AzureStore() override;

    void OnStart() override;
    void OnStop() override;

    // ObjectStore
    Type GetStoreType() const override { return Azure; }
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

    // AzureStoreInternal
    void ScheduledGenerateSasToken() override;

    // RemoteCacheControl: not supported, NotImplementedException "This operation is not implemented.".
    void ChangedRemoteCacheConfiguration(const std::optional<RemoteCacheConfiguration>& configuration) override;

    static void ValidateRequestIsReset(const std::shared_ptr<std::atomic<bool>>& flag);
    [[noreturn]] void HandleCommonException(const AzureException& e, const std::string& operation,
                                            const std::string& bucket, const std::string& key) const;
    bool ShouldRetry(const AzureException& e, unsigned attempt) const;

    // The account SAS the store publishes (read + create on blobs, valid for the expiration period).
    std::string MakeSasToken() const;
    static unsigned GetSasTokenExpirationPeriod();
    static unsigned GetSasTokenRefreshPeriod();

private:
    void SetUp();
    std::unique_ptr<Azure::StorageAccount> CreateAccount() const;
    std::unique_ptr<Azure::AzureBlobClient> CreateClient() const;
    std::shared_ptr<AzureClient> GetClientRef() const;
    std::unique_ptr<AzureCancellationToken> CurrentToken() const;
    void DoExecutePutObject(const std::string& bucket, const std::string& key, MemRange data);
    void GenerateSasToken();

    EventTracer* m_eventTracer;
    std::atomic<uint64_t> m_traceCalls{0};
    ObjectStoreProviderConfig m_providerConfig;
    std::shared_ptr<AzureClient> m_client;
    std::unique_ptr<AzureCancellationTokenSource> m_cancellation;
    std::shared_ptr<std::atomic<bool>> m_resetFlag;
    VolmarkVersion m_volmarkVersion;
    StorageType m_storageType;
    bool m_sasRenewal;
    std::shared_ptr<ActorRefBase> m_configManager;
};
