#pragma once
// BlockStore::GetRequest: a read of a block range of one file (or snapshot) down the chain. The caller owns
// it until the call returns; the stages fill its outcome in place. Copyable (a copy copies every field,
// outcome included) and movable; the key text is wiped on destruction.
//
// Flags (the chain's one flag table; PIN_BLOCKS is 0x02 on a put, 0x08 here):
//   0x01 INTERNAL          the file store's reads of partial boundary blocks; the prefetchers ignore them
//   0x02 NO_RETRY          the log store reads with a single attempt (every prefetch)
//   0x04 FETCH_ONLY        load into the data cache only; the data cache returns no blocks
//   0x08 PIN_BLOCKS        the data cache pins the pages it returns
//   0x10 REMOTE_CACHE_DEST passed straight below the data cache; the log store hands it on in its object
//                          reads (its "no fallback from the remote cache")
//   0x20 PREFETCH          a prefetch read: counted apart, never starts further prefetching
//   0x40 MEMCACHE_MISS     set by the memory cache on what it sends down for the blocks it lacks
//
// Outcome fields, in order: versions (log store), cachedFlags (one byte per block position, 1 = served by
// the reporting cache), blockSizes (data sizes of blocks served from memory), cachedBlocks, fetchedBlocks,
// cachedBytes, fetchedBytes, pinned.

#include <cstdint>
#include <vector>

#include "BlockStore/Common/BlockVersion.h"
#include "BlockStore/Common/ExtendedObjectId.h"
#include "Common/BasicTypes/Interval.h"
#include "Common/FileId/FileId.h"
#include "Crypto/SecureString.h"

namespace BlockStore
{

// A half-open range [begin, end) of block ids.
using BlockInterval = Interval<unsigned int>;
using INodeId = FileId;
using VecINodeIds = std::vector<FileId>;

struct GetRequest
{
    enum Flags : uint32_t
    {
        INTERNAL = 0x01,
        NO_RETRY = 0x02,
        FETCH_ONLY = 0x04,
        PIN_BLOCKS = 0x08,
        REMOTE_CACHE_DEST = 0x10,
        PREFETCH = 0x20,
        MEMCACHE_MISS = 0x40,
    };

    struct Outcome
    {
        std::vector<BlockVersion> versions;
        std::vector<uint8_t> cachedFlags;
        std::vector<uint64_t> blockSizes;
        uint64_t cachedBlocks = 0;
        uint64_t fetchedBlocks = 0;
        uint64_t cachedBytes = 0;
        uint64_t fetchedBytes = 0;
        bool pinned = false;
    };

    FileId fileId;
    uint32_t snapshotId = LIVE_SNAPSHOT_ID;
    BlockInterval blocks;
    // 0, or a limit: the log store reads at most this many blocks from the first.
    uint32_t maxBlocks = 0;
    uint32_t flags = 0;
    // The file's length in blocks when the request was made; 0 in prefetch requests.
    uint32_t sizeInBlocks = 0;
    SecureString cryptoKey;
    Outcome outcome;

    GetRequest() = default;
    GetRequest(const GetRequest&) = default;
    GetRequest(GetRequest&&) = default;
    GetRequest& operator=(const GetRequest&) = default;
    GetRequest& operator=(GetRequest&&) = default;
    ~GetRequest() { SecureWipe(cryptoKey); }

    ExtendedObjectId GetObjectId() const { return ExtendedObjectId(fileId, snapshotId); }
    bool HasFlag(uint32_t flag) const { return (flags & flag) != 0; }
    void SetFlag(uint32_t flag) { flags |= flag; }
    void ClearFlag(uint32_t flag) { flags &= ~flag; }
};

} // namespace BlockStore
