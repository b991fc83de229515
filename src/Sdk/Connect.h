#pragma once
// VelorNativeSdk::Connect: the administrator's object of one linked volmark: data stores registered with
// the volmark (S3-compatible buckets) and external files (single objects of a data store or http(s) URLs)
// linked in as files.
//
// The link context creates it on first demand, only for a holder of the administrators' group key, and
// keeps it until the link context is destroyed; the C functions reach it while they hold the link's
// remove lock, so the engine interfaces it borrows (the file system facade, whose paths are the member's
// view below the root point) outlive every call.
//
// Changes to the set of data stores (add, remove, rekey) run one at a time in this process (a process
// mutex) and, between machines, under the hub's exclusive lock over the data-store records; both are
// held from before the first check until after the telemetry record. A failed change writes nothing.
// Secret keys are stored only encrypted (once for the hub, once for the administrators' group) and are
// held in clear only in SecureString.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/BasicTypes/Version.h"
#include "Common/Tuple/Tuple.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "Crypto/SecureString.h"

class ExternalFiles;
class FileSystem;
class FileSystemExtended;
class RSACryptoBase;
class RSACryptoHelper;

namespace VelorNativeSdk
{
class DataStoresManager;

class Connect
{
public:
    struct DataStoreInfoResult
    {
        std::string name;
        std::string accessKey;
        SecureString secretKey; // empty except in the result of GetDataStore
        std::string bucket;
        std::string region;
        std::string endpoint; // "http://" or "https://" and the host part, or empty
        uint32_t urlExpiration = 0;
        bool useVirtualAddressing = false;
        std::string kind;       // "S3DataStore"
        std::string keyId;      // text form of the store's key id
        std::string rekeyState; // "no_rekey" or "in_progress"
    };

    struct LinkedFilesResult
    {
        std::vector<std::string> paths; // each begins with "/"
        std::vector<uint64_t> fileIds;  // external file ids, same order as the paths
        bool hasMore = false;
        std::string cursor; // empty when no page follows
    };

    struct EncryptedSecretKey
    {
        Tuple forHub;
        Tuple forAdminGroup;
    };

    // Throws std::runtime_error naming the first missing collaborator.
    Connect(VolmarkVersion version, std::unique_ptr<DataStoresManager> manager, ::FileSystem* fileSystem,
            FileSystemExtended* fileSystemExtended, ExternalFiles* externalFiles,
            std::shared_ptr<RSACryptoBase> adminGroupCrypto, const std::string& hubRsaPublicKey, NodeId nodeId,
            std::string serviceAccountName);
    ~Connect();
    Connect(const Connect&) = delete;
    Connect& operator=(const Connect&) = delete;

    DataStoreInfoResult AddDataStore(const std::string& name, const std::string& accessKey,
                                     const SecureString& secretKey, const std::string& bucket,
                                     const std::string& region, const std::string& endpoint,
                                     uint32_t urlExpirationMinutes, bool useVirtualAddressing);
    void RemoveDataStore(const std::string& name);
    std::vector<DataStoreInfoResult> ListDataStores();
    std::optional<DataStoreInfoResult> GetDataStore(const std::string& name);
    void RekeyDataStore(const std::string& name, const std::string& accessKey, const SecureString& secretKey);
    // Probes the new credentials with one HEAD request for an object that a file of the volmark points to;
    // accepts them without a probe when no file points into the store.
    void ValidateRekeyCredentials(const std::string& name, const std::string& accessKey,
                                  const SecureString& secretKey) const;
    void LinkFile(const std::string& path, const std::string& dataStoreName, const std::string& objectId,
                  std::optional<uint64_t> size, const std::string& checksum);
    void LinkHttpFile(const std::string& path, const std::string& url, std::optional<uint64_t> size);
    void UpdateHttpFileUrl(const std::string& path, const std::string& url, std::optional<uint64_t> size);
    void UnlinkFile(const std::string& path);
    // Cursor: "<key id>|<file id>" or "<key id>|"; empty for the first page.
    LinkedFilesResult ListExternalFiles(const std::string& dataStoreName, uint32_t limit, const std::string& cursor);
    uint64_t CountExternalFiles(const std::string& dataStoreName);
    bool AreDataStoresAvailable() const;
    // Writes one telemetry record; failures are logged and dropped.
    void EmitTelemetry(const std::string& eventName, const ConstTuple& data) const;
    EncryptedSecretKey EncryptSecretKey(const SecureString& secretKey) const;

private:
    template <class F> auto WithDataStoresLock(F&& body);

    VolmarkVersion m_version;
    std::unique_ptr<DataStoresManager> m_manager;
    ::FileSystem* m_fileSystem;
    FileSystemExtended* m_fileSystemExtended;
    ExternalFiles* m_externalFiles;
    std::shared_ptr<RSACryptoBase> m_adminGroupCrypto;
    std::unique_ptr<RSACryptoHelper> m_hubCrypto;
    NodeId m_nodeId;
    std::string m_serviceAccountName;
};
} // namespace VelorNativeSdk
