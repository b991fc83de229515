#pragma once
// PresignedUrlExpirationManager: refresh records of presigned URLs, one per external file and expiry
//
//   (18, 20, u64 expiry, FileId) -> ()        sorted by expiry, then file
//
// each written with its single-key range marked in the same batch. A new single-object external file is
// registered with expiry 0, before every record with a real time. Who renews the URLs and removes the
// records is not this class's business.

#include <cstdint>

#include "Common/FileId/FileId.h"

class TupleKeyStore;
class TupleWriteBatch;

class PresignedUrlExpirationManager
{
public:
    explicit PresignedUrlExpirationManager(TupleKeyStore* store);

    void Create(const FileId& file, uint64_t expiry) const;
    static void CreateRefreshKeyValue(const FileId& file, uint64_t expiry, TupleWriteBatch* batch);

private:
    TupleKeyStore* m_store;
};
