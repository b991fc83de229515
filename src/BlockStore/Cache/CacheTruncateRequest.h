#pragma once
// BlockStore::CacheTruncateRequest: cuts one live file short in the disk data cache and tells the stage
// below.
//
//   frontend lock [last, end of file) ─> the new end checked: a block with content, or on a block
//   boundary a block whose aux data carries the file's metadata operation; a page reserved for it
//     ─> the last block, or the metadata block, written as a dirty page (a truncate write) in the place
//        of the block's page
//     ─> backend lock: every page behind it dropped (dirty and pinned too; a running write-back of a
//        dropped page is discarded) ─> backend lock released
//     ─> Truncate below from the cut
//
// The new end goes first: a kill between the two steps leaves the new size recorded with pages behind it
// that the size leaves out, never the old size with the blocks behind the new end gone.
//
// Every check and the page reservation come before anything is dropped: a truncate refused for a bad
// request or a full cache leaves the cache as it was and the stage below untold. The request must carry
// the file's metadata operation (write-back applies it after the put): InvalidArgumentException
// "Truncated block has no meta update" otherwise. Snapshots are never touched. Data cache actor only.

#include <cstdint>

#include "BlockStore/Cache/CacheRequests.h"

namespace BlockStore
{

class CacheBase;

class CacheTruncateRequest : public CacheTruncateRequestBase
{
public:
    CacheTruncateRequest(CacheBase* cache, TruncateParams&& params);

    void AwaitExecute() override;

private:
    void WriteBlock(const Block& block, uint64_t reservedPages);
    void TruncateCacheBackend();

    CacheBase* m_cache;
    FileId m_fileId;
    Block m_lastBlock;
    bool m_hasLastBlock;
    uint32_t m_removeFrom;
};

} // namespace BlockStore
