#include "Metadata/DataStores/ClientDataStoresManager.h"

#include "Common/Exception/CommonExceptions.h"

std::vector<FileId> ClientDataStoresManager::GetLinkedFilesById(const DataStoreKeyId&, std::optional<uint32_t>) const
{
    VELOR_THROW(NotImplementedException("This operation is not implemented."));
}

ListLinkedFilesResult ClientDataStoresManager::GetLinkedFilesByName(const std::string&, uint32_t,
                                                                    const std::optional<CursorState>&) const
{
    VELOR_THROW(NotImplementedException("This operation is not implemented."));
}
