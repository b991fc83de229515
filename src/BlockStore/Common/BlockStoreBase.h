#pragma once
// The stage interfaces of the block chain.
//
//   file store -> prefetcher -> memory cache -> "Compressor" -> "CryptoStore" -> "DataCache" -> log store
//
// BlockStoreBase is what every stage serves. Calling convention: a stage receives the request by pointer,
// changes its blocks and outcome in place and awaits the same operation of the stage below with the same
// request, at the priority of the message it serves. The caller owns the request until the call returns;
// failures come back as the exception thrown below.
//
// BlockStoreAux: the log store's answer to "which versions does the layout hold" (the data cache asks it).
// BlockStoreInvalidate: served by the data cache. Stages above it send Invalidate(file, [id, id + 1),
// true) without waiting when a stored block turned out unreadable, so that the next read fetches it anew.

#include <memory>
#include <vector>

#include "BlockStore/Common/Block.h"
#include "BlockStore/Common/GetRequest.h"
#include "BlockStore/Common/PutRequest.h"

class ActorRefBase;

namespace BlockStore
{

class BlockStoreBase
{
public:
    virtual ~BlockStoreBase() = default;
    virtual void Put(PutRequest* request) = 0;
    // The blocks found in the requested interval, each with its data and aux area, in ascending order.
    virtual std::vector<Block> Get(GetRequest* request) = 0;
    virtual void Truncate(TruncateRequest* request) = 0;
    // Drops all blocks of the file.
    virtual void Delete(const FileId& fileId) = 0;
    // Pushes everything buffered below.
    virtual void FlushAll() = 0;
    virtual void Flush(const VecINodeIds& fileIds) = 0;
};

class BlockStoreAux
{
public:
    virtual ~BlockStoreAux() = default;
    virtual void GetBlockVersions(BlockVersionRequest* request) = 0;
};

class BlockStoreInvalidate
{
public:
    virtual ~BlockStoreInvalidate() = default;
    // immediate: drop the cached copies of the interval now; otherwise record a persisted invalidation of
    // the whole file, processed later.
    virtual void Invalidate(const FileId& fileId, BlockInterval blocks, bool immediate) = 0;
    virtual void InjectDependencyActors(std::weak_ptr<ActorRefBase> dependency) = 0;
    virtual void AwaitAllPendingInvalidates() = 0;
    virtual void AwaitPendingInvalidates(const VecINodeIds& fileIds) = 0;
};

} // namespace BlockStore
