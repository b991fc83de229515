#pragma once
// Blocks whose only copy was a dirty page the cache lost: the bookkeeping was reset while it held local
// changes not yet written back (a cache of another id, a reset asked for). The stage below has an older
// block or none, and the file's size may already count the lost bytes: a read of such a block fails rather
// than return what is below. A later write of the block, or its removal, clears the mark.
//
//   ("L", file id, block id) = ()      one record per lost block of the live file
//
// Called inside a bookkeeping transaction, data cache actor only.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "Common/BasicTypes/Interval.h"
#include "Common/FileId/FileId.h"

class KeyStore;

namespace BlockStore
{

class LostBlocksKvHelper
{
public:
    using LostBlock = std::pair<FileId, uint32_t>;

    // The blocks of the dirty pages the bookkeeping holds and the blocks already marked lost: what a reset
    // of the bookkeeping loses.
    static std::vector<LostBlock> LostByReset(KeyStore* store);
    static void Add(KeyStore* store, const std::vector<LostBlock>& blocks);
    // Returns how many marks went.
    static uint64_t Remove(KeyStore* store, const FileId& file, const Interval<uint32_t>& blocks);
    // The first lost block of the interval, if any.
    static std::optional<uint32_t> FirstIn(KeyStore* store, const FileId& file, const Interval<uint32_t>& blocks);
    static uint64_t Count(KeyStore* store);
};

} // namespace BlockStore
