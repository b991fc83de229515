#pragma once
// CommonDataStoresManager: the data-store registry over a tuple key store (not owned). Each change is
// one write batch, committed once every check has passed, so a refused change writes nothing.
// GetLinkedFilesById and GetLinkedFilesByName are left to the variant that knows where the file index
// lives. Not synchronised: callers that change the registry from several threads or machines hold a
// lock over the data-store range around each change.

#include "Common/BasicTypes/Uuid.h"
#include "Metadata/DataStores/DataStoresManager.h"

class TupleKeyStore;

class CommonDataStoresManager : public DataStoresManager
{
public:
    static constexpr uint32_t MIN_URL_EXPIRATION_MINUTES = 4320;
    static constexpr uint32_t MAX_URL_EXPIRATION_MINUTES = 10080;

    explicit CommonDataStoresManager(TupleKeyStore* store);

    DataStoreInfo Add(const std::string& name, const DataStore& store) const override;
    void Remove(const std::string& name) const override;
    std::optional<std::string> GetName(const DataStoreKeyId& keyId) const override;
    std::optional<DataStoreKeyId> GetKeyId(const std::string& name) const override;
    std::optional<DataStoreInfo> Get(const std::string& name) const override;
    std::vector<DataStoreInfo> List() const override;
    DataStoreInfo InitializeRekey(const std::string& name, const std::string& accessKey,
                                  const ConstTuple& secretKeyForHub,
                                  const ConstTuple& secretKeyForAdminGroup) const override;
    void CreateRekey(const DataStoreRekey& rekey, const std::string& accessKey) const override;
    void MarkRekeyForGc(const DataStoreRekey& rekey) const override;
    std::vector<DataStoreRekeyEntry> GetRekeys() const override;

private:
    bool HasPendingRekey(const std::string& name) const;

    TupleKeyStore* m_store;
    UuidGenerator m_uuidGenerator;
};
