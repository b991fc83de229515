#include "ObjectStore/AzureStore/AzureStore.h"

#include <cerrno>
#include <ctime>

#include "Actors/ExecuteGuarded.h"
#include "Common/Logger/Logger.h"
#include "Common/Profile/ProfileScope.h"
#include "Common/Utils/StringUtils.h"
#include "ConfigManager/ConfigManagerBase.h"
#include "ConfigManager/FsSettingsAccessor.h"
#include "Crypto/SecureBase64.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"
#include "ObjectStore/Azure/AzureBlobClient.h"
#include "ObjectStore/Azure/AzureLowLevelHelper.h"
#include "ObjectStore/Azure/AzureSharedKey.h"
#include "ObjectStore/Common/ObjectStoreHelper.h"
#include "ObjectStore/Common/StoreOperationTrace.h"

namespace
{
std::optional<AzureException> AsAzureException(const std::exception_ptr& error)
{
    try
    {
        std::rethrow_exception(error);
    }
    catch (const AzureException& e)
    {
        return e;
    }
    catch (...)
    {
        return std::nullopt;
    }
}

// Runs `await` and hands an AzureException to `onAzure` outside the handler (nothing awaits inside one);
// a cancellation of a request whose generation was reset meanwhile becomes the reset.
template <class Await, class OnAzure>
auto Guard(const std::shared_ptr<std::atomic<bool>>& flag, Await&& await, OnAzure&& onAzure) -> decltype(await())
{
    std::exception_ptr failure;
    try
    {
        return await();
    }
    catch (const ObjectStoreOperationCancelledException&)
    {
        AzureStore::ValidateRequestIsReset(flag);
        throw;
    }
    catch (const AzureException&)
    {
        failure = std::current_exception();
    }
    onAzure(*AsAzureException(failure));
    throw std::logic_error("unreachable");
}
} // namespace

AzureStore::AzureClient::~AzureClient()
{
    client.reset();
    account.reset();
}

AzureStore::AzureStore(VolmarkVersion volmarkVersion, StorageType storageType,
                       const ObjectStoreProviderConfig& providerConfig, bool sasRenewal)
    : m_eventTracer(GetEventTracer("azurestore")), m_providerConfig(providerConfig), m_volmarkVersion(volmarkVersion),
      m_storageType(storageType), m_sasRenewal(sasRenewal)
{
    AzureLowLevelHelper::InitApi(THREAD_POOL_SIZE);
}

AzureStore::~AzureStore()
{
    m_configManager.reset();
    m_resetFlag.reset();
    m_cancellation.reset();
    m_client.reset();
}

void AzureStore::OnStart()
{
    SetUp();
    ExecuteGuarded([this] { ScheduledGenerateSasToken(); },
                   [this](const std::string& text) { LOG_DEBUG(GetLogger(), text); }, ExceptionDetails::Detailed);
}

void AzureStore::OnStop()
{
    m_client.reset();
    CallableActor::OnStop();
}

std::string AzureStore::ConstructBucketName(std::string prefix, std::string volmarkId) const
{
    // Container names may not hold "--"; such a container cannot exist, so no name changes by this.
    std::string name = ObjectStoreHelper::ConstructBucketName(std::move(prefix), std::move(volmarkId));
    std::string collapsed;
    for (char c : name)
        if (c != '-' || collapsed.empty() || collapsed.back() != '-')
            collapsed.push_back(c);
    return collapsed;
}

void AzureStore::SetUp()
{
    m_resetFlag = std::make_shared<std::atomic<bool>>(false);
    m_cancellation = std::make_unique<AzureCancellationTokenSource>();
    m_client = std::make_shared<AzureClient>();
    try
    {
        m_client->account = CreateAccount();
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(GetLogger(), "Cannot create Azure account: ", GetExceptionInnerWhat(e));
        m_client.reset();
        throw;
    }
    try
    {
        m_client->client = CreateClient();
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(GetLogger(), "Cannot create Azure client: ", GetExceptionInnerWhat(e));
        m_client->account.reset();
        m_client.reset();
        throw;
    }
}

std::unique_ptr<Azure::StorageAccount> AzureStore::CreateAccount() const
{
    if (m_storageType == StorageType::Emulated)
        return std::make_unique<Azure::StorageAccount>(Azure::StorageAccount::Parse("UseDevelopmentStorage=true"));
    const auto& iam = std::get<ObjectStoreIamCredentials>(m_providerConfig.credentials);
    LOG_INFO(GetLogger(), "Using account name: ", MaskAccessKey(iam.accessKeyId));
    return std::make_unique<Azure::StorageAccount>(Azure::StorageAccount::FromSuffix(
        iam.accessKeyId, SecureFromBase64(iam.secretKey), m_providerConfig.endpoint, m_providerConfig.useHttps));
}

std::unique_ptr<Azure::AzureBlobClient> AzureStore::CreateClient() const
{
    Azure::BlobRequestOptions options;
    options.noActivityTimeoutMs = 60000;
    options.serverTimeoutSeconds = 30;
    options.maximumExecutionTimeMs = 30000;
    options.maxConnections = THREAD_POOL_SIZE;
    return std::make_unique<Azure::AzureBlobClient>(*m_client->account, options);
}

std::shared_ptr<AzureStore::AzureClient> AzureStore::GetClientRef() const
{
    if (!m_client || !m_client->client)
        VELOR_THROW(ObjectStoreAccessDeniedException(), NO_CLIENT_TEXT);
    return m_client;
}

std::unique_ptr<AzureCancellationToken> AzureStore::CurrentToken() const
{
    return m_cancellation ? std::make_unique<AzureCancellationToken>(m_cancellation->GetToken())
                          : std::make_unique<AzureCancellationToken>();
}

void AzureStore::ValidateRequestIsReset(const std::shared_ptr<std::atomic<bool>>& flag)
{
    if (flag && flag->load())
        VELOR_THROW(ObjectStoreConnectionResetException());
}

void AzureStore::ChangeConnectionParams(const ConnectionParams& params)
{
    LOG_DEBUG(GetLogger(), "Trying to reconfigure Azure client...");
    const ObjectStoreProviderConfig changed = ObjectStoreHelper::ConfigurationChanges(params);
    if (changed == m_providerConfig)
        return;
    m_providerConfig = changed;
    SetUp();
    LOG_DEBUG(GetLogger(), "Azure client reconfigured.");
}

void AzureStore::ChangeConcurrency(const ObjectStoreConcurrency&)
{
    LOG_DEBUG(GetLogger(), "Changing settings is not supported for Azure filesystems");
}

void AzureStore::ResetConnections()
{
    // Before the first SetUp there is no generation to retire.
    if (!m_resetFlag || !m_cancellation)
        return;
    LOG_NOTICE(GetLogger(), "Resetting Azure client connections");
    m_resetFlag->exchange(true);
    m_cancellation->Cancel();
    SetUp();
}

ConnectionParams AzureStore::GetConnectionParams() const
{
    using namespace Config::ConfigKeys;
    std::string key;
    std::string secret;
    if (const auto* iam = std::get_if<ObjectStoreIamCredentials>(&m_providerConfig.credentials))
    {
        key = iam->accessKeyId;
        secret = iam->secretKey;
    }
    ConnectionParams params{
        {CLIENT_ACCESS_KEY_ID, key},           {CLIENT_SECRET_KEY_ID, secret},
        {SERVER_ACCESS_KEY_ID, key},           {SERVER_SECRET_KEY_ID, secret},
        {PROVIDER, m_providerConfig.provider}, {REGION, m_providerConfig.region},
        {ENDPOINT, m_providerConfig.endpoint}, {PROTOCOL, m_providerConfig.useHttps ? "https" : "http"}};
    if (m_providerConfig.locationConstraint)
        params.emplace_back(LOCATION_CONSTRAINT, "true");
    if (m_providerConfig.virtualAddressing)
        params.emplace_back(VIRTUAL_ADDRESSING, "true");
    return params;
}

void AzureStore::ChangedRemoteCacheConfiguration(const std::optional<RemoteCacheConfiguration>&)
{
    VELOR_THROW(NotImplementedException("This operation is not implemented."));
}

void AzureStore::HandleCommonException(const AzureException& e, const std::string& operation, const std::string& bucket,
                                       const std::string& key) const
{
    LOG_DEBUG(GetLogger(), operation, " for ", key.empty() ? std::string() : key + " against ", bucket,
              " throws an exception.");
    LOG_DEBUG(GetLogger(), "    Error code: ", e.errorCode);
    LOG_DEBUG(GetLogger(), "    Details: ", e.details);
    if (e.errorCode == "ContainerNotFound")
        VELOR_THROW(BucketNotFoundException(), bucket);
    if (e.httpStatusCode == 404)
        VELOR_THROW(ObjectNotFoundException(), key);
    if (e.errorCode == "AccountBeingCreated" || e.errorCode == "InvalidAuthenticationInfo" || e.httpStatusCode == 403)
        VELOR_THROW(ObjectStoreAuthException(e.errorCode), e.details);
    VELOR_THROW(ObjectStoreException("Azure error: " + e.errorCode + "! Details: " + e.details, true));
}

bool AzureStore::ShouldRetry(const AzureException& e, unsigned attempt) const
{
    if (m_storageType != StorageType::Emulated || !e.innerError)
        return false;
    const std::error_condition& inner = *e.innerError;
    return inner.category() == std::generic_category() && (inner.value() == EPIPE || inner.value() == ECONNRESET) &&
           attempt + 1 < MAX_UPLOAD_ATTEMPTS;
}

bool AzureStore::BucketExists(const std::string& bucket, const std::string&)
{
    LOG_DEBUG(GetLogger(), "BucketExists ", bucket);
    DEBUG_POINT(DebugPointNames::ObjectStoreBucketExists);
    const std::shared_ptr<std::atomic<bool>> flag = m_resetFlag;
    ValidateRequestIsReset(flag);
    const std::shared_ptr<AzureClient> client = GetClientRef();
    return Guard(
        flag, [&] { return Await(AzureLowLevelHelper::ContainerExistsAsync(*client->client, bucket, CurrentToken())); },
        [&](const AzureException& e) { HandleCommonException(e, "BucketExists", bucket, ""); });
}

void AzureStore::CreateBucket(const std::string& bucket, const std::string& objectPrefix)
{
    VELOR_PROFILE_FUNCTION();
    LOG_DEBUG(GetLogger(), "CreateBucket ", bucket);
    if (BucketExists(bucket, objectPrefix))
        return;
    const std::shared_ptr<AzureClient> client = GetClientRef();
    Guard(
        nullptr, [&] { Await(AzureLowLevelHelper::CreateContainerAsync(*client->client, bucket)); },
        [&](const AzureException& e)
        {
            if (e.httpStatusCode == 409)
                VELOR_THROW(ObjectStoreException("Cannot create bucket because it's currently being deleted.", true));
            HandleCommonException(e, "CreateBucket", bucket, "");
        });
}

std::vector<ObjectInfo> AzureStore::ListObjects(const std::string& bucket, const std::string& prefix,
                                                ListObjectsContext* context)
{
    VELOR_PROFILE_FUNCTION();
    LOG_DEBUG(GetLogger(), "ListObjects ", bucket, ", ", prefix);
    DEBUG_POINT(DebugPointNames::ObjectStoreListObjects);
    const std::shared_ptr<std::atomic<bool>> flag = m_resetFlag;
    ValidateRequestIsReset(flag);
    const std::shared_ptr<AzureClient> client = GetClientRef();
    return Guard(
        flag,
        [&] {
            return Await(AzureLowLevelHelper::ListBlobsAsync(*client->client, bucket, prefix, context, CurrentToken()));
        },
        [&](const AzureException& e) { HandleCommonException(e, "ListObjects", bucket, ""); });
}

void AzureStore::EmptyBucket(const std::string& bucket)
{
    LOG_DEBUG(GetLogger(), "EmptyBucket ", bucket);
    ListObjectsContext context;
    do
    {
        for (const ObjectInfo& info : ListObjects(bucket, "", &context))
            DeleteObject(bucket, info.key);
    } while (context.truncated);
}

void AzureStore::DeleteBucket(const std::string& bucket, const std::string& objectPrefix)
{
    LOG_DEBUG(GetLogger(), "DeleteBucket ", bucket);
    if (!BucketExists(bucket, objectPrefix))
    {
        LOG_TRACE(GetLogger(), "DeleteBucket for ", bucket, " throws an exception (BucketNotFoundException).");
        VELOR_THROW(BucketNotFoundException(), bucket);
    }
    // Deleting the container deletes every blob in it, other volmarks' too: it must be empty, which only
    // the whole listing shows (a page may be empty while a marker goes on).
    ListObjectsContext context;
    do
    {
        if (!ListObjects(bucket, "", &context).empty())
        {
            LOG_TRACE(GetLogger(), "DeleteBucket for ", bucket, " throws an exception (BucketNotEmptyException).");
            VELOR_THROW(BucketNotEmptyException(), bucket);
        }
    } while (context.truncated);
    const std::shared_ptr<AzureClient> client = GetClientRef();
    Guard(
        nullptr, [&] { Await(AzureLowLevelHelper::DeleteContainerAsync(*client->client, bucket)); },
        [&](const AzureException& e) { HandleCommonException(e, "DeleteBucket", bucket, ""); });
}

MemRange AzureStore::GetObject(const std::string& bucket, const std::string& key, BasicMutableBuffer* buffer,
                               uint64_t offset, GetObjectOptions)
{
    VELOR_PROFILE_FUNCTION();
    VELOR_STORE_TRACE(m_eventTracer, m_traceCalls, key, offset, static_cast<uint64_t>(buffer->Size()));
    LOG_DEBUG(GetLogger(), "GetObject ", bucket, ", ", key, ", ", offset, ", ", buffer->Size());
    DEBUG_POINT(DebugPointNames::ObjectStoreGetObject);
    const std::shared_ptr<std::atomic<bool>> flag = m_resetFlag;
    ValidateRequestIsReset(flag);
    const std::shared_ptr<AzureClient> client = GetClientRef();
    return Guard(
        flag,
        [&] {
            return Await(
                AzureLowLevelHelper::GetBlobAsync(*client->client, bucket, key, buffer, offset, CurrentToken()));
        },
        [&](const AzureException& e)
        {
            if (e.httpStatusCode == 404)
                VELOR_THROW(ObjectNotFoundException(), key, e.errorCode);
            HandleCommonException(e, "GetObject", bucket, key);
        });
}

void AzureStore::DoExecutePutObject(const std::string& bucket, const std::string& key, MemRange data)
{
    const std::shared_ptr<AzureClient> client = GetClientRef();
    const AzureCancellationToken token = m_cancellation ? m_cancellation->GetToken() : AzureCancellationToken();
    for (unsigned attempt = 0;; ++attempt)
    {
        std::exception_ptr failure;
        try
        {
            Await(AzureLowLevelHelper::PutBlobAsync(*client->client, bucket, key, data,
                                                    std::make_unique<AzureCancellationToken>(token)));
            return;
        }
        catch (const AzureException& e)
        {
            if (!ShouldRetry(e, attempt))
                throw;
            failure = std::current_exception();
        }
        LOG_DEBUG(GetLogger(), "PutObject ", key, ": attempt ", attempt + 1, " failed on the emulator, retrying");
        AwaitFor(UPLOAD_RETRY_PAUSE_MS);
    }
}

void AzureStore::PutObject(const std::string& bucket, const std::string& key, MemRange data, ObjectStoreRetryStrategy)
{
    VELOR_STORE_TRACE(m_eventTracer, m_traceCalls, key, static_cast<uint64_t>(data.Size()));
    LOG_DEBUG(GetLogger(), "PutObject ", bucket, ", ", key);
    DEBUG_POINT(DebugPointNames::ObjectStorePutObject);
    const std::shared_ptr<std::atomic<bool>> flag = m_resetFlag;
    ValidateRequestIsReset(flag);
    Guard(
        flag, [&] { DoExecutePutObject(bucket, key, data); },
        [&](const AzureException& e)
        {
            if (e.httpStatusCode == 413)
                VELOR_THROW(InternalErrorException("Blob too large!"), e.errorCode);
            HandleCommonException(e, "PutObject", bucket, key);
        });
}

ObjectInfo AzureStore::HeadObject(const std::string& bucket, const std::string& key)
{
    VELOR_STORE_TRACE(m_eventTracer, m_traceCalls, key);
    LOG_DEBUG(GetLogger(), "HeadObject ", bucket, ", ", key);
    DEBUG_POINT(DebugPointNames::ObjectStoreHeadObject);
    const std::shared_ptr<std::atomic<bool>> flag = m_resetFlag;
    ValidateRequestIsReset(flag);
    const std::shared_ptr<AzureClient> client = GetClientRef();
    return Guard(
        flag,
        [&] { return Await(AzureLowLevelHelper::BlobPropertiesAsync(*client->client, bucket, key, CurrentToken())); },
        [&](const AzureException& e) { HandleCommonException(e, "HeadObject", bucket, key); });
}

void AzureStore::DeleteObject(const std::string& bucket, const std::string& key)
{
    VELOR_STORE_TRACE(m_eventTracer, m_traceCalls, key);
    LOG_DEBUG(GetLogger(), "DeleteObject ", bucket, ", ", key);
    DEBUG_POINT(DebugPointNames::ObjectStoreDeleteObject);
    const std::shared_ptr<std::atomic<bool>> flag = m_resetFlag;
    ValidateRequestIsReset(flag);
    const std::shared_ptr<AzureClient> client = GetClientRef();
    Guard(
        flag, [&] { Await(AzureLowLevelHelper::DeleteBlobAsync(*client->client, bucket, key, CurrentToken())); },
        [&](const AzureException& e) { HandleCommonException(e, "DeleteObject", bucket, key); });
}

unsigned AzureStore::GetSasTokenExpirationPeriod()
{
    return DEBUG_CONDITION(DebugConditionNames::AzureStoreFastSasTokenRefresh) ? 15 : 3600;
}

unsigned AzureStore::GetSasTokenRefreshPeriod()
{
    return DEBUG_CONDITION(DebugConditionNames::AzureStoreFastSasTokenRefresh) ? 5 : 600;
}

std::string AzureStore::MakeSasToken() const
{
    const auto& iam = std::get<ObjectStoreIamCredentials>(m_providerConfig.credentials);
    Azure::AccountSasPolicy policy;
    policy.expiry = Azure::AzureSharedKey::Iso8601(std::time(nullptr) + GetSasTokenExpirationPeriod());
    return Azure::AzureSharedKey::AccountSas(iam.accessKeyId, SecureFromBase64(iam.secretKey), policy);
}

void AzureStore::GenerateSasToken()
{
    const auto& iam = std::get<ObjectStoreIamCredentials>(m_providerConfig.credentials);
    const Config::Setting setting(
        Config::Setting::ConstructFullName(Config::FS_CONFIG_TARGET, Config::ConfigKeys::ACCESS_TOKEN_CONFIG),
        Config::MultiString{iam.accessKeyId, MakeSasToken()});
    Await(GetCurrentPriority(), m_configManager, &ConfigManagerBase::SetGlobalConfig, Config::SettingList{setting});
    LOG_DEBUG(GetLogger(), "Refreshed SAS token");
}

void AzureStore::ScheduledGenerateSasToken()
{
    if (m_volmarkVersion < VolmarkV7 || !m_sasRenewal)
        return;
    if (!m_configManager)
        m_configManager = GetActorFor("ServerConfigManager");
    if (!m_configManager)
        VELOR_THROW(InternalErrorException("Cannot generate SAS tokens without a config manager"));
    // The next renewal is set whether this one succeeds or not.
    struct NextTimer
    {
        AzureStore* store;
        ~NextTimer()
        {
            if (std::shared_ptr<ActorRefBase> self = store->GetSelf())
                store->AsyncAfter(store->GetCurrentPriority(), int64_t(GetSasTokenRefreshPeriod()) * 1000, self,
                                  &AzureStoreInternal::ScheduledGenerateSasToken);
        }
    } next{this};
    GenerateSasToken();
}
