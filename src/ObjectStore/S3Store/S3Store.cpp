#include "ObjectStore/S3Store/S3Store.h"

#include <boost/algorithm/string/predicate.hpp>

#include "Actors/AsyncTask.h"
#include "Common/Logger/Logger.h"
#include "Common/Profile/ProfileScope.h"
#include "Common/Utils/StringUtils.h"
#include "ConfigManager/FsSettingsAccessor.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"
#include "ObjectStore/Common/ObjectStoreHelper.h"
#include "ObjectStore/Common/StoreOperationTrace.h"
#include "ObjectStore/S3/S3Client.h"

namespace
{
std::string Lower(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Starts a call of the client layer and suspends the coroutine until the layer's thread settles it.
template <class Outcome, class Start> Outcome AwaitCall(const ResumableActor& actor, Start&& start)
{
    auto task = std::make_shared<AsyncTask<Outcome>>();
    start([task](Outcome&& outcome) { task->Complete(std::move(outcome)); });
    return actor.Await(task->GetFuture());
}

S3::S3Client::Continue ContinueWhileClear(const std::shared_ptr<std::atomic<bool>>& flag)
{
    if (!flag)
        return {};
    return [flag] { return !flag->load(std::memory_order_relaxed); };
}

// The failure of a settled call: a reset when its flag got set meanwhile (whatever the cause), else the
// S3 error; nothing for a success, which is answered even after a reset.
std::optional<S3StoreException> Failure(const S3::CallOutcome& outcome, const std::shared_ptr<std::atomic<bool>>& flag)
{
    if (outcome.success)
        return std::nullopt;
    if (flag && flag->load())
        VELOR_THROW(ObjectStoreConnectionResetException());
    return S3StoreException(outcome.error);
}

ObjectTime FromMillis(int64_t millis)
{
    return ObjectTime(std::chrono::microseconds(millis * 1000));
}

bool IsSecretHeader(const std::string& name)
{
    static const char* const secret[] = {"set-cookie", "cookie", "authorization", "proxy-authorization",
                                         "x-amz-security-token"};
    const std::string lower = Lower(name);
    for (const char* s : secret)
        if (lower == s)
            return true;
    return false;
}

std::string LeadingKeySegment(const std::string& key)
{
    return key.substr(0, key.find('/'));
}
} // namespace

std::string StorageClassToString(StorageClass storageClass)
{
    switch (storageClass)
    {
    case StorageClass::Standard:
        return "standard";
    case StorageClass::IntelligentTiering:
        return "intelligentTiering";
    }
    VELOR_THROW(AssertionFailedException("Unknown storage class"));
}

StorageClass StorageClassFromString(const std::string& text)
{
    if (text == "standard")
        return StorageClass::Standard;
    if (text == "intelligentTiering")
        return StorageClass::IntelligentTiering;
    VELOR_THROW(InvalidArgumentException("Unknown storage class: " + text));
}

std::string ToAwsStorageClass(StorageClass storageClass)
{
    switch (storageClass)
    {
    case StorageClass::Standard:
        return "STANDARD";
    case StorageClass::IntelligentTiering:
        return "INTELLIGENT_TIERING";
    }
    VELOR_THROW(AssertionFailedException("Unknown storage class"));
}

S3Store::S3Store(const ObjectStoreProviderConfig& providerConfig, const ObjectStoreConcurrency& concurrency,
                 StorageClass storageClass, const std::optional<RemoteCacheConfiguration>& remoteCache,
                 const std::shared_ptr<ActorRefBase>& configManager)
    : m_eventTracer(GetEventTracer("s3store")), m_providerConfig(providerConfig), m_concurrency(concurrency),
      m_storageClass(storageClass), m_remoteCache(remoteCache), m_configManager(configManager),
      m_resetFlag(std::make_shared<std::atomic<bool>>(false))
{
}

S3Store::~S3Store() = default;

void S3Store::OnStart()
{
    CreateCredentialsProvider();
    CreateClient();
}

void S3Store::OnStop()
{
    m_client.reset();
    CallableActor::OnStop();
}

std::string S3Store::ConstructBucketName(std::string prefix, std::string volmarkId) const
{
    return ObjectStoreHelper::ConstructBucketName(std::move(prefix), std::move(volmarkId));
}

void S3Store::CreateCredentialsProvider()
{
    m_credentials = std::make_shared<S3::UpdatableCredentialsProvider>();
    if (const auto* iam = std::get_if<ObjectStoreIamCredentials>(&m_providerConfig.credentials))
    {
        LOG_INFO(GetLogger(), "Using IAM access key: ", MaskAccessKey(iam->accessKeyId));
        m_credentials->UpdateIamCredentials(iam->accessKeyId, ToSecureString(iam->secretKey));
        return;
    }
    if (!m_configManager)
        return;
    const Config::SettingList settings =
        Await(MessagePriority::Normal, m_configManager, &ConfigManagerBase::RegisterObserver,
              GetSelf() ? GetSelf()->GetName() : std::string("S3Store"), std::string(Config::FS_CONFIG_TARGET));
    for (const Config::Setting& setting : settings)
        if (setting.GetSettingName() == Config::ConfigKeys::STS_CONFIG)
            ApplyStsConfig(setting);
}

void S3Store::ApplyStsConfig(const Config::Setting& setting)
{
    const Config::MultiString values = setting.AsMultiString();
    if (values.size() <= 2)
    {
        LOG_WARNING(GetLogger(), "STS config has unexpected size: ", values.size());
        return;
    }
    if (values[0].empty())
    {
        LOG_INFO(GetLogger(), "Init with empty STS credentials");
        m_pendingClient = true;
        return;
    }
    LOG_INFO(GetLogger(), "Applying STS access key: ", MaskAccessKey(values[0]));
    m_credentials->SetCredentials({values[0], ToSecureString(values[1]), ToSecureString(values[2])});
    if (m_pendingClient)
    {
        m_pendingClient = false;
        CreateClient();
    }
}

void S3Store::OnConfigChanged(const Config::SettingList& settings)
{
    for (const Config::Setting& setting : settings)
        if (setting.GetSettingName() == Config::ConfigKeys::STS_CONFIG)
            ApplyStsConfig(setting);
}

S3::ClientConfiguration S3Store::MakeClientConfiguration() const
{
    S3::ClientConfiguration configuration;
    configuration.region = m_providerConfig.region.empty() ? "us-east-1" : m_providerConfig.region;
    configuration.maxConnections = std::max<uint32_t>(1, m_concurrency.maxDownloadConns + m_concurrency.maxUploadConns);
    configuration.connectTimeoutMs = 10000;
    configuration.requestTimeoutMs = 30000;
    configuration.useVirtualAddressing = m_providerConfig.virtualAddressing;
    const std::string directHost = m_providerConfig.endpoint.empty() ? S3::S3Endpoint::ForRegion(configuration.region)
                                                                     : S3::EndpointHost(m_providerConfig.endpoint);
    if (m_remoteCache)
    {
        LOG_DEBUG(GetLogger(), "Using Corvane endpoint ", m_remoteCache->location);
        configuration.endpointOverride = m_remoteCache->location;
        configuration.useHttps = m_remoteCache->isHttps;
        // The cache forwards to the host the request names.
        configuration.hostOverride = directHost;
        LOG_DEBUG(GetLogger(), "Original S3 endpoint ", m_remoteCache->location);
        LOG_DEBUG(GetLogger(), "Overriden endpoint ", directHost);
    }
    else
    {
        LOG_DEBUG(GetLogger(), "Using S3 endpoint ", m_providerConfig.endpoint);
        configuration.endpointOverride = m_providerConfig.endpoint;
        configuration.useHttps = m_providerConfig.useHttps;
        if (m_providerConfig.endpoint.rfind("http://", 0) == 0)
            configuration.useHttps = false;
        else if (m_providerConfig.endpoint.rfind("https://", 0) == 0)
            configuration.useHttps = true;
    }
    const TcpProxyConfig& proxy = m_providerConfig.proxy;
    if (!proxy.GetProxyHost().empty())
    {
        configuration.proxy =
            CurlProxy{proxy.GetProxyHost(), proxy.GetPort(), proxy.GetUser(), ToSecureString(proxy.GetPassword())};
        LOG_INFO(GetLogger(), "S3Store using proxy server: ", proxy.GetProxyHost(), ":", proxy.GetPort());
    }
    LOG_TRACE(GetLogger(), "Configured S3 client for '", configuration.region, "' with UserAgent='",
              configuration.userAgent, "'");
    return configuration;
}

void S3Store::CreateClient()
{
    m_resetFlag = std::make_shared<std::atomic<bool>>(false);
    if (const auto* iam = std::get_if<ObjectStoreIamCredentials>(&m_providerConfig.credentials))
    {
        if (iam->accessKeyId.empty() != iam->secretKey.empty())
            return;
        // Rotated keys reach the signer of this and every later client.
        const S3::Credentials current = m_credentials->GetCredentials();
        if (current.accessKeyId != iam->accessKeyId || ToPlainString(current.secretAccessKey) != iam->secretKey)
            m_credentials->UpdateIamCredentials(iam->accessKeyId, ToSecureString(iam->secretKey));
    }
    m_client = std::make_shared<const S3::S3Client>(MakeClientConfiguration(), m_credentials);
}

std::shared_ptr<const S3::S3Client> S3Store::RequireClient() const
{
    if (!m_client)
        VELOR_THROW(ObjectStoreAccessDeniedException(), "The S3 store has no client: incomplete credentials");
    if (!m_credentials || !m_credentials->HasKeys())
        VELOR_THROW(ObjectStoreAuthException(NO_CREDENTIALS_TEXT));
    return m_client;
}

void S3Store::ValidateRequestIsResetted(const std::shared_ptr<std::atomic<bool>>& flag)
{
    if (flag && flag->load())
        VELOR_THROW(ObjectStoreConnectionResetException());
}

void S3Store::ChangeConnectionParams(const ConnectionParams& params)
{
    LOG_NOTICE(GetLogger(), "Reconfiguring S3Store");
    const ObjectStoreProviderConfig changed = ObjectStoreHelper::ConfigurationChanges(params);
    if (changed == m_providerConfig)
        return;
    m_providerConfig = changed;
    CreateClient();
    LOG_NOTICE(GetLogger(), "S3Store reconfigured.");
}

void S3Store::ChangeConcurrency(const ObjectStoreConcurrency& concurrency)
{
    if (concurrency == m_concurrency)
        return;
    m_concurrency = concurrency;
    CreateClient();
}

void S3Store::ResetConnections()
{
    LOG_NOTICE(GetLogger(), "Resetting S3 client connections");
    m_resetFlag->exchange(true);
    CreateClient();
}

ConnectionParams S3Store::GetConnectionParams() const
{
    using namespace Config::ConfigKeys;
    ConnectionParams params;
    if (const auto* iam = std::get_if<ObjectStoreIamCredentials>(&m_providerConfig.credentials))
    {
        params.emplace_back(OBJECT_STORE_CREDENTIALS_TYPE, "iam");
        params.emplace_back(CLIENT_ACCESS_KEY_ID, iam->accessKeyId);
        params.emplace_back(CLIENT_SECRET_KEY_ID, iam->secretKey);
        params.emplace_back(SERVER_ACCESS_KEY_ID, iam->accessKeyId);
        params.emplace_back(SERVER_SECRET_KEY_ID, iam->secretKey);
    }
    else
        params.emplace_back(OBJECT_STORE_CREDENTIALS_TYPE, "sts");
    params.emplace_back(PROVIDER, m_providerConfig.provider);
    params.emplace_back(REGION, m_providerConfig.region);
    params.emplace_back(PROTOCOL, m_providerConfig.useHttps ? "https" : "http");
    params.emplace_back(ENDPOINT, m_providerConfig.endpoint.empty() ? S3::S3Endpoint::ForRegion(m_providerConfig.region)
                                                                    : m_providerConfig.endpoint);
    if (m_providerConfig.locationConstraint)
        params.emplace_back(LOCATION_CONSTRAINT, "true");
    if (m_providerConfig.virtualAddressing)
        params.emplace_back(VIRTUAL_ADDRESSING, "true");
    if (!m_providerConfig.proxy.GetProxyHost().empty())
    {
        params.emplace_back(PROXY, m_providerConfig.proxy.GetUri().toString());
        if (!m_providerConfig.proxy.GetFqdn().empty())
            params.emplace_back(PROXY_FQDN, m_providerConfig.proxy.GetFqdn());
    }
    return params;
}

void S3Store::ChangedRemoteCacheConfiguration(const std::optional<RemoteCacheConfiguration>& configuration)
{
    if (configuration == m_remoteCache)
        return;
    if (configuration)
        LOG_INFO(GetLogger(), "Enabling RemoteCache");
    else
        LOG_INFO(GetLogger(), "Disabling RemoteCache");
    m_remoteCache = configuration;
    CreateClient();
}

std::string S3Store::GetS3ExceptionDetails(const S3StoreException& e)
{
    const S3::S3Error& error = e.GetError();
    std::string text = "S3 error: " + S3::S3ErrorToString(error.type) + "! Details: exceptionName == \"" +
                       error.exceptionName + "\"; message == \"" + error.message +
                       "\"; shouldRetry: " + (error.shouldRetry ? "True" : "False");
    if (error.type != S3::S3Errors::NETWORK_CONNECTION)
    {
        text += "; httpCode: " + std::to_string(error.responseCode) + "; responseHeaders: ";
        for (const auto& [name, value] : error.responseHeaders)
            text += "    '" + name + "' == '" + (IsSecretHeader(name) ? std::string("<redacted>") : value) + "'";
    }
    return text;
}

std::string S3Store::TryHandleCommonException(const S3StoreException& e, const std::string& operation,
                                              const std::string& name) const
{
    const std::string details = GetS3ExceptionDetails(e);
    LOG_DEBUG(GetLogger(), operation, " for ", name, " throws an exception. Details: ", details);
    const S3::S3Error& error = e.GetError();
    if (error.type == S3::S3Errors::ACCESS_DENIED || error.type == S3::S3Errors::INVALID_ACCESS_KEY_ID ||
        error.exceptionName == "InvalidAccessKeyId" || error.exceptionName == "InvalidAccessKeyID" ||
        error.exceptionName == "SignatureDoesNotMatch")
        VELOR_THROW(ObjectStoreAuthException(details), operation, name);
    return details;
}

void S3Store::HandleS3Exception(const S3StoreException& e, const std::string& operation,
                                const std::string& bucket) const
{
    const std::string details = TryHandleCommonException(e, operation, bucket);
    if (e.GetError().type == S3::S3Errors::NO_SUCH_BUCKET)
        VELOR_THROW(BucketNotFoundException(), bucket, details);
    VELOR_THROW(S3StoreException(e.GetError()), details, operation, bucket);
}

void S3Store::HandleS3PutException(const S3StoreException& e, const std::string& operation, const std::string& key,
                                   const std::string& bucket) const
{
    const std::string details = TryHandleCommonException(e, operation, key);
    if (e.GetError().type == S3::S3Errors::NO_SUCH_BUCKET)
        VELOR_THROW(BucketNotFoundException(), bucket, details);
    VELOR_THROW(S3StoreException(e.GetError()), details, operation, key);
}

void S3Store::AwaitHandleS3GetException(const S3StoreException& e, const std::string& operation,
                                        const std::string& bucket, const std::string& key)
{
    switch (e.GetError().type)
    {
    case S3::S3Errors::NO_SUCH_KEY:
        VELOR_THROW(ObjectNotFoundException(), key);
    case S3::S3Errors::NO_SUCH_BUCKET:
        VELOR_THROW(BucketNotFoundException(), bucket);
    case S3::S3Errors::RESOURCE_NOT_FOUND:
        if (BucketExists(bucket, LeadingKeySegment(key)))
            VELOR_THROW(ObjectNotFoundException(), key);
        VELOR_THROW(BucketNotFoundException(), bucket, key);
    case S3::S3Errors::ACCESS_DENIED:
        if (BucketExists(bucket, LeadingKeySegment(key)))
            VELOR_THROW(ObjectNotFoundException(), key);
        break;
    default:
        break;
    }
    const std::string details = TryHandleCommonException(e, operation, key);
    VELOR_THROW(S3StoreException(e.GetError()), details, key);
}

bool S3Store::BucketExists(const std::string& bucket, const std::string& objectPrefix)
{
    LOG_DEBUG(GetLogger(), "BucketExists ", bucket);
    DEBUG_POINT(DebugPointNames::ObjectStoreBucketExists);
    const std::string probe = ObjectStoreHelper::CreateHeadObjectTargetKey(objectPrefix);
    std::shared_ptr<const S3::S3Client> client = RequireClient();
    const auto head = AwaitCall<S3::HeadObjectOutcome>(
        *this, [&](auto done) { client->HeadObjectAsync(bucket, probe, {}, std::move(done)); });
    if (head.success)
        return true;
    const std::string storageClass = ToAwsStorageClass(m_storageClass);
    const auto put = AwaitCall<S3::CallOutcome>(
        *this,
        [&](auto done) { client->PutObjectAsync(bucket, probe, nullptr, 0, storageClass, {}, std::move(done)); });
    if (put.success)
        return true;
    const S3StoreException failure(put.error);
    if (put.error.type == S3::S3Errors::NO_SUCH_BUCKET || put.error.type == S3::S3Errors::RESOURCE_NOT_FOUND)
        return false;
    HandleS3Exception(failure, "BucketExists", bucket);
}

std::string S3Store::LocationConstraint() const
{
    const std::string& region = m_providerConfig.region;
    if (Lower(m_providerConfig.provider) == "aws")
        return region.empty() || region == "us-east-1" ? std::string() : region;
    return m_providerConfig.locationConstraint && !region.empty() ? region : std::string();
}

bool S3Store::WaitForOperation(const std::function<bool()>& predicate) const
{
    static const std::string warning = "Timeout in S3Store::WaitForOperation: waited " + std::to_string(WAIT_POLLS) +
                                       " times for the operation to finish, but it's still going...";
    for (int round = 0; round < WAIT_ROUNDS; ++round)
    {
        for (int poll = 0; poll < WAIT_POLLS; ++poll)
        {
            if (predicate())
                return true;
            AwaitFor(WAIT_POLL_MS);
        }
        LOG_WARNING(GetLogger(), warning);
    }
    VELOR_THROW(ObjectStoreException(warning, true));
}

void S3Store::CreateBucket(const std::string& bucket, const std::string& objectPrefix)
{
    VELOR_PROFILE_FUNCTION();
    LOG_DEBUG(GetLogger(), "CreateBucket ", bucket);
    if (BucketExists(bucket, objectPrefix))
        return;
    std::shared_ptr<const S3::S3Client> client = RequireClient();
    const std::string constraint = LocationConstraint();
    const auto created = AwaitCall<S3::CallOutcome>(
        *this, [&](auto done) { client->CreateBucketAsync(bucket, constraint, std::move(done)); });
    if (!created.success)
        HandleS3Exception(S3StoreException(created.error), "CreateBucket", bucket);
    WaitForOperation([&] { return BucketExists(bucket, objectPrefix); });
}

void S3Store::FilterVelorObjects(std::vector<ObjectInfo>* objects, const std::string& prefix) const
{
    const std::string probe = ObjectStoreHelper::CreateHeadObjectTargetKey(prefix);
    objects->erase(
        std::remove_if(objects->begin(), objects->end(), [&](const ObjectInfo& info) { return info.key == probe; }),
        objects->end());
}

std::vector<ObjectInfo> S3Store::ListObjects(const std::string& bucket, const std::string& prefix,
                                             ListObjectsContext* context)
{
    VELOR_PROFILE_FUNCTION();
    LOG_DEBUG(GetLogger(), "ListObjects ", bucket, ", ", prefix);
    DEBUG_POINT(DebugPointNames::ObjectStoreListObjects);
    std::shared_ptr<const S3::S3Client> client = RequireClient();
    const std::shared_ptr<std::atomic<bool>> flag = m_resetFlag;
    ValidateRequestIsResetted(flag);
    const std::string marker = context ? context->marker : std::string();
    const auto page = AwaitCall<S3::ListObjectsOutcome>(
        *this, [&](auto done)
        { client->ListObjectsAsync(bucket, prefix, marker, ContinueWhileClear(flag), std::move(done)); });
    if (auto failure = Failure(page, flag))
        HandleS3Exception(*failure, "ListObjects", bucket);
    if (page.isTruncated && page.contents.empty())
        VELOR_THROW(ObjectStoreException("The listing page is truncated but names no key to continue from", true),
                    bucket, prefix);
    std::vector<ObjectInfo> objects;
    objects.reserve(page.contents.size());
    for (const S3::ObjectSummary& summary : page.contents)
        objects.push_back(
            ObjectInfo{summary.key, FromMillis(summary.lastModifiedMs), static_cast<uint64_t>(summary.size)});
    if (context)
    {
        context->truncated = page.isTruncated;
        context->marker = page.isTruncated ? objects.back().key : std::string();
    }
    FilterVelorObjects(&objects, prefix);
    return objects;
}

void S3Store::EmptyBucket(const std::string& bucket)
{
    LOG_DEBUG(GetLogger(), "EmptyBucket ", bucket);
    ListObjectsContext context;
    do
    {
        for (const ObjectInfo& info : ListObjects(bucket, "", &context))
            DeleteObject(bucket, info.key);
    } while (context.truncated);
    WaitForOperation([&] { return ListObjects(bucket, "", nullptr).empty(); });
}

void S3Store::DeleteBucket(const std::string& bucket, const std::string& objectPrefix)
{
    LOG_DEBUG(GetLogger(), "DeleteBucket ", bucket);
    DeleteObject(bucket, ObjectStoreHelper::CreateHeadObjectTargetKey(objectPrefix));
    std::shared_ptr<const S3::S3Client> client = RequireClient();
    const auto deleted =
        AwaitCall<S3::CallOutcome>(*this, [&](auto done) { client->DeleteBucketAsync(bucket, std::move(done)); });
    if (deleted.success)
        return;
    if (Lower(deleted.error.exceptionName) == "bucketnotempty")
        VELOR_THROW(BucketNotEmptyException());
    HandleS3Exception(S3StoreException(deleted.error), "DeleteBucket", bucket);
}

MemRange S3Store::GetObject(const std::string& bucket, const std::string& key, BasicMutableBuffer* buffer,
                            uint64_t offset, GetObjectOptions options)
{
    VELOR_PROFILE_FUNCTION();
    VELOR_STORE_TRACE(m_eventTracer, m_traceCalls, key, offset, static_cast<uint64_t>(buffer->Size()));
    LOG_DEBUG(GetLogger(), "GetObject ", bucket, ", ", key, ", ", offset, ", ", buffer->Size());
    DEBUG_POINT(DebugPointNames::ObjectStoreGetObject);
    std::shared_ptr<const S3::S3Client> client = RequireClient();
    const std::shared_ptr<std::atomic<bool>> flag = m_resetFlag;
    ValidateRequestIsResetted(flag);
    if (buffer->Size() == 0)
        return MemRange(buffer->Data(), 0);
    const auto outcome = AwaitCall<S3::GetObjectOutcome>(
        *this,
        [&](auto done)
        {
            client->GetObjectAsync(bucket, key, offset, buffer->MutableData(), buffer->Size(), ContinueWhileClear(flag),
                                   std::move(done));
        });
    if (auto failure = Failure(outcome, flag))
    {
        // A read at or past the end answers nothing, as the in-memory store does.
        if (outcome.error.responseCode == 416)
            return MemRange(buffer->Data(), 0);
        if (outcome.rangeMismatch)
            VELOR_THROW(S3StoreException(outcome.error), GetS3ExceptionDetails(*failure), key, offset);
        AwaitHandleS3GetException(*failure, "GetObject", bucket, key);
    }
    if (options.cacheHit)
    {
        auto status = outcome.metadata.find("cache-status");
        if (status != outcome.metadata.end())
            *options.cacheHit = boost::algorithm::iequals(status->second, "HIT");
    }
    return MemRange(buffer->Data(), outcome.bytes);
}

void S3Store::PutObject(const std::string& bucket, const std::string& key, MemRange data, ObjectStoreRetryStrategy)
{
    VELOR_PROFILE_FUNCTION();
    VELOR_STORE_TRACE(m_eventTracer, m_traceCalls, key, static_cast<uint64_t>(data.Size()));
    LOG_DEBUG(GetLogger(), "PutObject ", bucket, ", ", key);
    DEBUG_POINT(DebugPointNames::ObjectStorePutObject);
    std::shared_ptr<const S3::S3Client> client = RequireClient();
    const std::shared_ptr<std::atomic<bool>> flag = m_resetFlag;
    ValidateRequestIsResetted(flag);
    const std::string storageClass = ToAwsStorageClass(m_storageClass);
    const auto outcome =
        AwaitCall<S3::CallOutcome>(*this,
                                   [&](auto done)
                                   {
                                       client->PutObjectAsync(bucket, key, data.Data(), data.Size(), storageClass,
                                                              ContinueWhileClear(flag), std::move(done));
                                   });
    if (auto failure = Failure(outcome, flag))
        HandleS3PutException(*failure, "PutObject", key, bucket);
}

ObjectInfo S3Store::HeadObject(const std::string& bucket, const std::string& key)
{
    VELOR_PROFILE_FUNCTION();
    VELOR_STORE_TRACE(m_eventTracer, m_traceCalls, key);
    LOG_DEBUG(GetLogger(), "HeadObject ", bucket, ", ", key);
    DEBUG_POINT(DebugPointNames::ObjectStoreHeadObject);
    std::shared_ptr<const S3::S3Client> client = RequireClient();
    const std::shared_ptr<std::atomic<bool>> flag = m_resetFlag;
    ValidateRequestIsResetted(flag);
    const auto outcome = AwaitCall<S3::HeadObjectOutcome>(
        *this, [&](auto done) { client->HeadObjectAsync(bucket, key, ContinueWhileClear(flag), std::move(done)); });
    if (auto failure = Failure(outcome, flag))
    {
        if (DEBUG_CONDITION(DebugConditionNames::HeadObjectNotFoundToForbidden))
        {
            S3::S3Error forbidden;
            forbidden.type = S3::S3Errors::ACCESS_DENIED;
            forbidden.responseCode = 403;
            forbidden.shouldRetry = false;
            AwaitHandleS3GetException(S3StoreException(forbidden), "HeadObject", bucket, key);
        }
        AwaitHandleS3GetException(*failure, "HeadObject", bucket, key);
    }
    return ObjectInfo{key, FromMillis(outcome.lastModifiedMs), outcome.contentLength};
}

void S3Store::DeleteObject(const std::string& bucket, const std::string& key)
{
    VELOR_PROFILE_FUNCTION();
    VELOR_STORE_TRACE(m_eventTracer, m_traceCalls, key);
    LOG_DEBUG(GetLogger(), "DeleteObject ", bucket, ", ", key);
    DEBUG_POINT(DebugPointNames::ObjectStoreDeleteObject);
    std::shared_ptr<const S3::S3Client> client = RequireClient();
    const std::shared_ptr<std::atomic<bool>> flag = m_resetFlag;
    ValidateRequestIsResetted(flag);
    const auto outcome = AwaitCall<S3::CallOutcome>(
        *this, [&](auto done) { client->DeleteObjectAsync(bucket, key, ContinueWhileClear(flag), std::move(done)); });
    if (auto failure = Failure(outcome, flag))
        HandleS3PutException(*failure, "DeleteObject", key, bucket);
}
