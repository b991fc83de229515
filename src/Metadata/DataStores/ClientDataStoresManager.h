#pragma once
// ClientDataStoresManager: the data-store registry as the client engine's presigned URL helper sees it.
// The client keeps no file index of data stores: the two linked-file queries, and so Remove, throw
// NotImplementedException "This operation is not implemented.".

#include "Metadata/DataStores/CommonDataStoresManager.h"

class ClientDataStoresManager : public CommonDataStoresManager
{
public:
    using CommonDataStoresManager::CommonDataStoresManager;

    std::vector<FileId> GetLinkedFilesById(const DataStoreKeyId& keyId, std::optional<uint32_t> limit) const override;
    ListLinkedFilesResult GetLinkedFilesByName(const std::string& name, uint32_t limit,
                                               const std::optional<CursorState>& cursor) const override;
};
