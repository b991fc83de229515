#pragma once
// DataStoresManager: the registry of the data stores of one volmark.
// Errors: DataStoresException and its subclasses (Metadata/MetadataExceptions.h).

#include <optional>
#include <string>
#include <vector>

#include "Metadata/DataStores/DataStoreTypes.h"

class DataStoresManager
{
public:
    virtual ~DataStoresManager() = default;

    virtual DataStoreInfo Add(const std::string& name, const DataStore& store) const = 0;
    virtual void Remove(const std::string& name) const = 0;
    virtual std::optional<std::string> GetName(const DataStoreKeyId& keyId) const = 0;
    virtual std::optional<DataStoreKeyId> GetKeyId(const std::string& name) const = 0;
    virtual std::optional<DataStoreInfo> Get(const std::string& name) const = 0;
    virtual std::vector<DataStoreInfo> List() const = 0;
    virtual std::vector<FileId> GetLinkedFilesById(const DataStoreKeyId& keyId,
                                                   std::optional<uint32_t> limit) const = 0;
    virtual ListLinkedFilesResult GetLinkedFilesByName(const std::string& name, uint32_t limit,
                                                       const std::optional<CursorState>& cursor) const = 0;
    virtual DataStoreInfo InitializeRekey(const std::string& name, const std::string& accessKey,
                                          const ConstTuple& secretKeyForHub,
                                          const ConstTuple& secretKeyForAdminGroup) const = 0;
    virtual void CreateRekey(const DataStoreRekey& rekey, const std::string& accessKey) const = 0;
    virtual void MarkRekeyForGc(const DataStoreRekey& rekey) const = 0;
    virtual std::vector<DataStoreRekeyEntry> GetRekeys() const = 0;
};
