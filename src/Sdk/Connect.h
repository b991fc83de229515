#pragma once
// VelorNativeSdk::Connect: the administrator's object of one linked volmark: data stores registered with
// the volmark and external files (single objects of a data store or HTTP(S) URLs) linked in as files.
// The link context creates it on first demand, only for a holder of the administrators' group key; the
// C functions reach it while they hold the link's remove lock.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace VelorNativeSdk
{
class Connect
{
public:
    struct DataStoreInfoResult
    {
        std::string name;
        std::string accessKey;
        std::string secretKey; // empty except in the result of GetDataStore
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

    virtual ~Connect() = default;

    virtual DataStoreInfoResult AddDataStore(const std::string& name, const std::string& accessKey,
                                             const std::string& secretKey, const std::string& bucket,
                                             const std::string& region, const std::string& endpoint,
                                             uint32_t urlExpirationMinutes, bool useVirtualAddressing) = 0;
    virtual void RemoveDataStore(const std::string& name) = 0;
    virtual std::vector<DataStoreInfoResult> ListDataStores() = 0;
    virtual std::optional<DataStoreInfoResult> GetDataStore(const std::string& name) = 0;
    virtual void RekeyDataStore(const std::string& name, const std::string& accessKey,
                                const std::string& secretKey) = 0;
    virtual void LinkFile(const std::string& path, const std::string& dataStoreName, const std::string& objectId,
                          std::optional<uint64_t> size, const std::string& checksum) = 0;
    virtual void LinkHttpFile(const std::string& path, const std::string& url, std::optional<uint64_t> size) = 0;
    virtual void UpdateHttpFileUrl(const std::string& path, const std::string& url, std::optional<uint64_t> size) = 0;
    virtual void UnlinkFile(const std::string& path) = 0;
    virtual LinkedFilesResult ListExternalFiles(const std::string& dataStoreName, uint32_t limit,
                                                const std::string& cursor) = 0;
    virtual uint64_t CountExternalFiles(const std::string& dataStoreName) = 0;
    virtual bool AreDataStoresAvailable() const = 0;
};
} // namespace VelorNativeSdk
