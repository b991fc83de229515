#pragma once
// The engine's reads, writes and truncations run as request objects of the request layer above it; the
// engine makes them through the creators in CacheServices and reads their results. Each object lives for
// one piece of one call, on the data cache actor's coroutine.
//
//   Retrieve(GetRequest)  ── pieces of at most one read reserve ──> RetrieveRequest::AwaitExecute
//   Update(PutRequest)    ── pieces of at most one write reserve, runs of consecutive block ids
//                                                                ──> UpdateRequest::AwaitExecute
//   Truncate(PutRequest)  ──> CacheTruncateRequest::AwaitExecute
//
// A request gives back the pages it still holds reserved when it ends (the update request also through
// ReleasePages, which the engine calls however the execution ended).

#include <cstdint>
#include <vector>

#include "BlockStore/Common/Block.h"
#include "BlockStore/Common/ExtendedObjectId.h"
#include "BlockStore/Common/GetRequest.h"
#include "Common/Buffers/Range.h"
#include "Common/FileId/FileId.h"
#include "Crypto/SecureString.h"

namespace BlockStore
{

// One read, from a GetRequest. The key copy goes to the next stage with every fetch and is wiped with the
// record.
struct RetrieveParams
{
    SecureString key;
    ExtendedObjectId objectId;
    BlockInterval interval;
    bool fetchOnly = false;
    bool prefetch = false;
    bool pin = false;

    RetrieveParams() = default;
    RetrieveParams(const RetrieveParams&) = default;
    RetrieveParams& operator=(const RetrieveParams&) = default;
    ~RetrieveParams() { SecureWipe(key); }
};

// What one read gave: a mark per block position up to the last marked one (1 served from a page, 0
// fetched), the counts and bytes of both, and whether every page of the read is pinned.
struct RetrieveOutcome
{
    std::vector<uint8_t> fromCache;
    uint64_t hits = 0;
    uint64_t misses = 0;
    uint64_t bytesHit = 0;
    uint64_t bytesMissed = 0;
    bool pinned = true;
};

// One write: blocks borrowed from the put request, in its order.
struct UpdateParams
{
    FileId fileId;
    Range<Block> blocks;
    // Stores the new last block of a truncate: running write-backs of its pages are discarded, not
    // modified.
    bool truncating = false;
    bool pin = false;
    // The update request takes the frontend lock of its range itself (a truncate already holds it).
    bool lockFrontend = true;
    // Pages the caller reserved for the write before it changed anything; the request takes them over.
    uint64_t reservedPages = 0;
};

struct UpdateOutcome
{
    uint64_t pagesWritten = 0;
    uint64_t bytesWritten = 0;
    uint64_t pagesPinned = 0;
    uint64_t pinFailures = 0;
    bool pinned = false;
    bool operator==(const UpdateOutcome&) const = default;
};

struct TruncateParams
{
    FileId fileId;
    // The block holding the new end of the file.
    Block lastBlock;
};

// What a read request reports once it has run. Times in microseconds.
struct RetrieveRequestStats
{
    uint64_t hits = 0;
    uint64_t misses = 0;
    uint64_t bytesHit = 0;
    uint64_t bytesMissed = 0;
    uint64_t hitTime = 0;
    uint64_t missTime = 0;
    uint64_t newlyPinnedPages = 0;
    uint64_t pinFailures = 0;
    bool pinned = false;
    std::vector<uint8_t> fromCache;
};

class RetrieveRequestBase
{
public:
    // Gives back the pages it still holds reserved.
    virtual ~RetrieveRequestBase() = default;
    // The blocks of the interval in ascending order; none for a fetch-only read.
    virtual std::vector<Block> AwaitExecute() = 0;
    virtual RetrieveRequestStats& GetStats() = 0;
};

class UpdateRequestBase
{
public:
    virtual ~UpdateRequestBase() = default;
    virtual UpdateOutcome AwaitExecute() = 0;
    // Gives back the pages it still holds reserved; called however the execution ended.
    virtual void ReleasePages() = 0;
};

class CacheTruncateRequestBase
{
public:
    virtual ~CacheTruncateRequestBase() = default;
    virtual void AwaitExecute() = 0;
};

// Moves the elements of `source` to the end of `target`, leaving `source` empty; an empty target takes
// the source's storage over whole.
template <class T> void MoveAppend(std::vector<T>* target, std::vector<T>* source)
{
    if (source->empty())
        return;
    if (target->empty())
    {
        target->swap(*source);
        return;
    }
    target->reserve(target->size() + source->size());
    for (T& element : *source)
        target->push_back(std::move(element));
    source->clear();
}

} // namespace BlockStore
