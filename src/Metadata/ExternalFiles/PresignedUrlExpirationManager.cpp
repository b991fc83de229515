#include "Metadata/ExternalFiles/PresignedUrlExpirationManager.h"

#include "Common/Exception/CommonExceptions.h"
#include "KeyStore/Common/TupleKeyStore.h"
#include "KeyStore/Common/TupleWriteBatch.h"
#include "Metadata/ExternalFiles/ExternalFilesKvHelper.h"

PresignedUrlExpirationManager::PresignedUrlExpirationManager(TupleKeyStore* store) : m_store(store)
{
    if (!m_store)
        VELOR_THROW(InvalidArgumentException("The presigned URL refresh records need a key store"));
}

void PresignedUrlExpirationManager::CreateRefreshKeyValue(const FileId& file, uint64_t expiry, TupleWriteBatch* batch)
{
    batch->PutRange(ExternalFilesKvHelper::PresignedUrlExpiration::MakeKeyRange(expiry, file));
    batch->Put(ExternalFilesKvHelper::PresignedUrlExpiration::MakeKey(expiry, file),
               ExternalFilesKvHelper::PresignedUrlExpiration::MakeValue());
}

void PresignedUrlExpirationManager::Create(const FileId& file, uint64_t expiry) const
{
    auto batch = m_store->CreateWriteBatch();
    CreateRefreshKeyValue(file, expiry, batch.get());
    m_store->Commit(batch);
}
