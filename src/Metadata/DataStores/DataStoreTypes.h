#pragma once
// The records of the data-store registry: external buckets registered with a volmark, their credentials'
// generations (key ids) and the pending rekeys, and the paging types of the linked-file listing.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Common/BasicTypes/Uuid.h"
#include "Common/FileId/FileId.h"
#include "Common/Tuple/Tuple.h"

// Identifies one generation of a data store's credentials.
using DataStoreKeyId = Uuid;

enum class DataStoreRekeyState : uint8_t
{
    NoRekey = 0,
    InProgress = 1,
};

struct S3DataStore
{
    static constexpr uint32_t DEFAULT_URL_EXPIRATION_MINUTES = 10080;

    std::string accessKey;
    Tuple hubSecretKey;   // the secret key, encrypted for the hub
    Tuple adminSecretKey; // the secret key, encrypted for the administrators' group
    std::string bucket;
    std::string region;
    std::string endpoint; // host part without scheme; empty for the provider's endpoint
    uint32_t urlExpirationMinutes = DEFAULT_URL_EXPIRATION_MINUTES;
    // A store made without a scheme speaks https; a stored flag is read back as it was stored.
    bool useHttps = true;
    bool useVirtualAddressing = false;
};

// Alternative index 0: S3DataStore (stored as the record's kind byte).
using DataStore = std::variant<S3DataStore>;

struct DataStoreInfo
{
    std::string name;
    DataStoreKeyId keyId{};
    uint8_t rekeyState = static_cast<uint8_t>(DataStoreRekeyState::NoRekey);
    DataStore store;
};

struct DataStoreRekey
{
    DataStoreKeyId keyId{};
    std::string dataStoreName;
};

struct DataStoreRekeyEntry
{
    DataStoreRekey rekey;
    uint64_t gcTimestamp = 0; // milliseconds since the epoch; 0 while the rekey is pending
};

// Where a listing of linked files continues.
struct CursorState
{
    DataStoreKeyId keyId{};
    std::optional<FileId> fileId;
};

struct ListLinkedFilesResult
{
    std::vector<FileId> files;
    std::optional<CursorState> next; // absent when the listing is complete
};

// The hub's stored procedure that pages the files linked to a data store.
constexpr const char* ListExternalFilesByDataStoreNameProcName = "ListExternalFilesByDataStoreName";
