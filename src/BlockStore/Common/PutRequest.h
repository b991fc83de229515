#pragma once
// BlockStore::PutRequest (also the TruncateRequest): a put or truncate of one file's blocks down the chain.
// The caller owns it until the call returns; every stage may change it in place (compress, encrypt).
// Moved, never copied; the key text is wiped on destruction.
//
// Forms: a data put carries data blocks in ascending id order; a metadata-only change carries exactly
// the metadata block (METADATA_BLOCK_ID, no data, the operation in aux "metadata"); a truncate carries
// exactly the block holding the new end of file (id = new size / block size, data cut to new size mod
// block size, the operation in its aux data).
//
// Flags (the chain's one flag table; a get's bits are in GetRequest.h):
//   0x01 NO_RETRY    the log store writes its cloud object with a single attempt
//   0x02 PIN_BLOCKS  the data cache pins the pages it writes (not for a metadata-only put)

#include <cstdint>
#include <vector>

#include "BlockStore/Common/Block.h"
#include "BlockStore/Common/BlockVersion.h"
#include "Common/FileId/FileId.h"
#include "Crypto/SecureString.h"

namespace BlockStore
{

struct PutRequest
{
    enum Flags : uint32_t
    {
        NO_RETRY = 0x01,
        PIN_BLOCKS = 0x02,
    };

    FileId fileId;
    uint32_t flags = 0;
    SecureString cryptoKey;
    std::vector<Block> blocks;
    // Outcome: the versions the log store gave the stored blocks.
    std::vector<BlockVersion> versions;
    // Outcome: every page of a PIN_BLOCKS put was pinned.
    bool pinned = false;

    PutRequest() = default;
    PutRequest(PutRequest&&) = default;
    PutRequest& operator=(PutRequest&&) = default;
    PutRequest(const PutRequest&) = delete;
    PutRequest& operator=(const PutRequest&) = delete;
    ~PutRequest() { SecureWipe(cryptoKey); }

    bool HasFlag(uint32_t flag) const { return (flags & flag) != 0; }
};

using TruncateRequest = PutRequest;

} // namespace BlockStore
