#include "Sdk/Connect.h"

#include <cctype>
#include <mutex>

#include <openssl/crypto.h>

#include "Actors/ExecuteGuarded.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/FileId/FileId.h"
#include "Crypto/CryptoTuple.h"
#include "Crypto/RSACryptoHelper.h"
#include "FileSystem/Auth/AuthKeyValueHelper.h"
#include "FileSystem/Client/ExternalFiles.h"
#include "FileSystem/Client/FileSystem.h"
#include "FileSystem/Client/FileSystemExtended.h"
#include "Metadata/ExternalFiles/ExternalFilesKvHelper.h"
#include "Metadata/ExternalFiles/ExternalFilesUtils.h"
#include "Metadata/MetadataExceptions.h"
#include "ObjectStore/S3/S3Client.h"
#include "Sdk/DataStoresManager.h"
#include "Telemetry/V6/TelemetryKeyValueHelper.h"

namespace VelorNativeSdk
{
namespace
{
constexpr uint32_t COUNT_PAGE_SIZE = 1000;

// Data-store changes of every link of this process, one at a time. The hub's lock is owned by
// (node, lock id 0), the same owner for every thread here, so it cannot order threads of one process.
std::mutex& DataStoreChangesMutex()
{
    static std::mutex mutex;
    return mutex;
}

void Wipe(Tuple& tuple)
{
    if (tuple.Capacity())
        OPENSSL_cleanse(tuple.MutableData(), tuple.Capacity());
}

struct ParsedEndpoint
{
    std::string host;
    bool useHttps = true;
};

ParsedEndpoint ParseEndpoint(const std::string& endpoint)
{
    ParsedEndpoint parsed;
    if (endpoint.empty())
        return parsed;
    const size_t separator = endpoint.find("://");
    if (separator == std::string::npos)
        VELOR_THROW(std::invalid_argument("Endpoint must include scheme (http:// or https://): " + endpoint));
    std::string scheme = endpoint.substr(0, separator);
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    parsed.host = endpoint.substr(separator + 3);
    if (parsed.host.empty())
        VELOR_THROW(std::invalid_argument("Endpoint must include a host after the scheme: " + endpoint));
    if (scheme == "http")
        parsed.useHttps = false;
    else if (scheme == "https")
        parsed.useHttps = true;
    else
        VELOR_THROW(std::invalid_argument("Endpoint must use http:// or https:// scheme: " + endpoint));
    return parsed;
}

Connect::DataStoreInfoResult ToInfoResult(const DataStoreInfo& record)
{
    Connect::DataStoreInfoResult result;
    result.name = record.name;
    result.keyId = ToString(record.keyId);
    switch (record.rekeyState)
    {
    case static_cast<uint8_t>(DataStoreRekeyState::NoRekey):
        result.rekeyState = "no_rekey";
        break;
    case static_cast<uint8_t>(DataStoreRekeyState::InProgress):
        result.rekeyState = "in_progress";
        break;
    default:
        VELOR_THROW(DataStoresException("Unknown DataStoreRekeyState: " + std::to_string(record.rekeyState)));
    }
    if (const auto* s3 = std::get_if<S3DataStore>(&record.store))
    {
        result.kind = "S3DataStore";
        result.accessKey = s3->accessKey;
        result.bucket = s3->bucket;
        result.region = s3->region;
        if (!s3->endpoint.empty())
            result.endpoint = std::string(s3->useHttps ? "https" : "http") + "://" + s3->endpoint;
        result.urlExpiration = s3->urlExpirationMinutes;
        result.useVirtualAddressing = s3->useVirtualAddressing;
    }
    return result;
}

// Unlocks the hub's data-store lock when the operation ends, whatever happened.
class DataStoresLockGuard
{
public:
    explicit DataStoresLockGuard(DataStoresManager* manager) : m_manager(manager) {}
    ~DataStoresLockGuard()
    {
        try
        {
            m_manager->UnlockDataStoresRange();
        }
        catch (...)
        {
            // The hub drops a lock whose owner stops renewing it; an unlock that fails is not the
            // operation's failure.
        }
    }
    DataStoresLockGuard(const DataStoresLockGuard&) = delete;
    DataStoresLockGuard& operator=(const DataStoresLockGuard&) = delete;

private:
    DataStoresManager* m_manager;
};
} // namespace

Connect::Connect(VolmarkVersion version, std::unique_ptr<DataStoresManager> manager, ::FileSystem* fileSystem,
                 FileSystemExtended* fileSystemExtended, ExternalFiles* externalFiles,
                 std::shared_ptr<RSACryptoBase> adminGroupCrypto, const std::string& hubRsaPublicKey, NodeId nodeId,
                 std::string serviceAccountName)
    : m_version(version), m_manager(std::move(manager)), m_fileSystem(fileSystem),
      m_fileSystemExtended(fileSystemExtended), m_externalFiles(externalFiles),
      m_adminGroupCrypto(std::move(adminGroupCrypto)), m_nodeId(nodeId),
      m_serviceAccountName(std::move(serviceAccountName))
{
    if (!m_manager)
        throw std::runtime_error("DataStoresManager is null");
    if (!m_fileSystem)
        throw std::runtime_error("FileSystem is null");
    if (!m_fileSystemExtended)
        throw std::runtime_error("FileSystemExtended is null");
    if (!m_externalFiles)
        throw std::runtime_error("ExternalFiles is null");
    if (!m_adminGroupCrypto)
        throw std::runtime_error("Admin group crypto is null");
    m_hubCrypto = RSACryptoHelper::CreateFromPublic(hubRsaPublicKey, VolmarkV10);
}

Connect::~Connect() = default;

template <class F> auto Connect::WithDataStoresLock(F&& body)
{
    std::lock_guard<std::mutex> process(DataStoreChangesMutex());
    m_manager->LockDataStoresRange();
    DataStoresLockGuard guard(m_manager.get());
    return body();
}

Connect::EncryptedSecretKey Connect::EncryptSecretKey(const SecureString& secretKey) const
{
    Tuple plain = Tuple::Make(std::string_view(secretKey.data(), secretKey.size()));
    EncryptedSecretKey result;
    try
    {
        result.forHub = CryptoTuple::Encrypt(*m_hubCrypto, plain);
        result.forAdminGroup = CryptoTuple::Encrypt(*m_adminGroupCrypto, plain);
    }
    catch (...)
    {
        Wipe(plain);
        throw;
    }
    Wipe(plain);
    return result;
}

Connect::DataStoreInfoResult Connect::AddDataStore(const std::string& name, const std::string& accessKey,
                                                   const SecureString& secretKey, const std::string& bucket,
                                                   const std::string& region, const std::string& endpoint,
                                                   uint32_t urlExpirationMinutes, bool useVirtualAddressing)
{
    return WithDataStoresLock(
        [&]
        {
            EncryptedSecretKey encrypted = EncryptSecretKey(secretKey);
            const ParsedEndpoint parsed = ParseEndpoint(endpoint);
            S3DataStore store;
            store.accessKey = accessKey;
            store.hubSecretKey = std::move(encrypted.forHub);
            store.adminSecretKey = std::move(encrypted.forAdminGroup);
            store.bucket = bucket;
            store.region = region;
            store.endpoint = parsed.host;
            store.urlExpirationMinutes = urlExpirationMinutes;
            store.useHttps = parsed.useHttps;
            store.useVirtualAddressing = useVirtualAddressing;
            const DataStoreInfo info = m_manager->Add(name, DataStore(store));
            EmitTelemetry("AddDataStore",
                          ExternalFilesKvHelper::DataStores::MakeCreationTelemetryValue(name, urlExpirationMinutes));
            return ToInfoResult(info);
        });
}

void Connect::RemoveDataStore(const std::string& name)
{
    WithDataStoresLock(
        [&]
        {
            m_manager->Remove(name);
            EmitTelemetry("RemoveDataStore", ExternalFilesKvHelper::DataStores::MakeTelemetryValue(name));
        });
}

std::vector<Connect::DataStoreInfoResult> Connect::ListDataStores()
{
    std::vector<DataStoreInfoResult> result;
    for (const DataStoreInfo& info : m_manager->List())
        result.push_back(ToInfoResult(info));
    return result;
}

std::optional<Connect::DataStoreInfoResult> Connect::GetDataStore(const std::string& name)
{
    const std::optional<DataStoreInfo> info = m_manager->Get(name);
    if (!info)
        return std::nullopt;
    DataStoreInfoResult result = ToInfoResult(*info);
    if (const auto* s3 = std::get_if<S3DataStore>(&info->store))
    {
        Tuple plain = CryptoTuple::Decrypt(*m_adminGroupCrypto, s3->adminSecretKey);
        try
        {
            const std::string text = plain.Get(0).TextAsString();
            result.secretKey.assign(text.data(), text.size());
            OPENSSL_cleanse(const_cast<char*>(text.data()), text.size());
        }
        catch (...)
        {
            Wipe(plain);
            throw;
        }
        Wipe(plain);
    }
    return result;
}

void Connect::RekeyDataStore(const std::string& name, const std::string& accessKey, const SecureString& secretKey)
{
    WithDataStoresLock(
        [&]
        {
            ValidateRekeyCredentials(name, accessKey, secretKey);
            const EncryptedSecretKey encrypted = EncryptSecretKey(secretKey);
            m_manager->InitializeRekey(name, accessKey, encrypted.forHub, encrypted.forAdminGroup);
            EmitTelemetry("RekeyDataStore", ExternalFilesKvHelper::DataStores::MakeTelemetryValue(name));
        });
}

void Connect::ValidateRekeyCredentials(const std::string& name, const std::string& accessKey,
                                       const SecureString& secretKey) const
{
    const std::optional<DataStoreInfo> info = m_manager->Get(name);
    if (!info)
        VELOR_THROW(DataStoreNotFoundException("Data store with name " + name + " does not exist"));
    const auto* s3 = std::get_if<S3DataStore>(&info->store);
    if (!s3)
        VELOR_THROW(DataStoresException("Unsupported data store type for: " + name));

    ListLinkedFilesResult linked;
    try
    {
        linked = m_manager->GetLinkedFilesByName(name, 1, std::nullopt);
    }
    catch (const DataStoreNotFoundException&)
    {
        // No file index for the store yet: nothing points into it.
    }
    if (linked.files.empty())
        return;
    const ExternalFileInfo file = m_externalFiles->GetExternalFileInfoById(linked.files.front());

    S3::ClientConfiguration configuration;
    configuration.region = s3->region;
    configuration.useHttps = s3->useHttps;
    configuration.endpointOverride = s3->endpoint;
    configuration.useVirtualAddressing = s3->useVirtualAddressing;
    S3::Credentials credentials;
    credentials.accessKeyId = accessKey;
    credentials.secretAccessKey = secretKey;
    const S3::Outcome outcome =
        S3::S3Client(configuration, std::move(credentials)).HeadObject(s3->bucket, file.objectId);
    if (!outcome.success)
        VELOR_THROW(DataStoresException("Failed to validate credentials: " + outcome.errorMessage));
}

void Connect::LinkFile(const std::string& path, const std::string& dataStoreName, const std::string& objectId,
                       std::optional<uint64_t> size, const std::string& checksum)
{
    std::optional<SingleObjectFileMetadata> metadata;
    if (size)
        metadata = SingleObjectFileMetadata{*size, checksum};
    m_externalFiles->CreateSingleObjectFile(path, dataStoreName, objectId, metadata);
}

void Connect::LinkHttpFile(const std::string& path, const std::string& url, std::optional<uint64_t> size)
{
    m_externalFiles->CreateHttpFile(path, url, size);
}

void Connect::UpdateHttpFileUrl(const std::string& path, const std::string& url, std::optional<uint64_t> size)
{
    m_externalFiles->UpdateHttpFileUrl(path, url, size);
}

void Connect::UnlinkFile(const std::string& path)
{
    m_fileSystem->Delete(path);
}

Connect::LinkedFilesResult Connect::ListExternalFiles(const std::string& dataStoreName, uint32_t limit,
                                                      const std::string& cursor)
{
    std::optional<CursorState> state;
    if (!cursor.empty())
    {
        const size_t bar = cursor.find('|');
        if (bar == std::string::npos)
            throw std::runtime_error("Invalid cursor token");
        CursorState parsed;
        parsed.keyId = ToUuid(cursor.substr(0, bar));
        const std::string file = cursor.substr(bar + 1);
        if (!file.empty())
            parsed.fileId = FileId::FromString(file);
        state = parsed;
    }
    const ListLinkedFilesResult page = m_manager->GetLinkedFilesByName(dataStoreName, limit, state);
    LinkedFilesResult result;
    result.hasMore = page.next.has_value();
    if (page.next)
    {
        result.cursor = ToString(page.next->keyId) + "|";
        if (page.next->fileId)
            result.cursor += ToString(*page.next->fileId);
    }
    for (const FileId& id : page.files)
    {
        result.paths.push_back("/" +
                               m_fileSystemExtended->GetEntryPath(id, FileSystemExtended::ALL_SNAPSHOTS).string());
        result.fileIds.push_back(id.ToExternal().value);
    }
    return result;
}

uint64_t Connect::CountExternalFiles(const std::string& dataStoreName)
{
    uint64_t count = 0;
    std::optional<CursorState> cursor;
    do
    {
        const ListLinkedFilesResult page = m_manager->GetLinkedFilesByName(dataStoreName, COUNT_PAGE_SIZE, cursor);
        count += page.files.size();
        cursor = page.next;
    } while (cursor);
    return count;
}

bool Connect::AreDataStoresAvailable() const
{
    try
    {
        ExternalFilesUtils::ValidateExternalFilesSupported(m_version);
    }
    catch (const std::exception&)
    {
        return false;
    }
    return m_manager->IsExternalFilesConfigured();
}

void Connect::EmitTelemetry(const std::string& eventName, const ConstTuple& data) const
{
    ExecuteSafe(
        [&]
        {
            const Tuple key = V6::TelemetryKeyValueHelper::Create(m_nodeId, eventName);
            const Tuple value = Auth::AuthKeyValueHelper::CreateTelemetryRecordValue(m_serviceAccountName, data);
            m_manager->CommitTelemetry(key, value);
        });
}
} // namespace VelorNativeSdk
