#pragma once
// BlockStore::Prefetcher: the abstract prefetcher, and the two interfaces through which the manager reaches
// the block chain (Fetcher) and the namespace (DirectoryProvider); the prefetcher stage implements both.
//
// Prefetcher operations: OnGet returns a non-empty callback when the prefetcher takes the client get (it is
// called with the request and the blocks once the get completed); OnPut's callback runs after the put was
// stored; GetNextPrefetchIos returns at most n ranges, recorded as issued; GetHits is only asked after an
// OnGet of the same get that returned a callback. Prefetchers keep a weak reference to themselves, so the
// callbacks they return keep them alive until they ran: create them with make_shared.
//
// All of it runs on the file store actor that owns the prefetcher stage; nothing is locked.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BlockStore/Common/Block.h"
#include "BlockStore/Common/PutRequest.h"
#include "BlockStore/Prefetcher/PrefetcherTypes.h"

namespace BlockStore
{

class Prefetcher
{
public:
    using GetFinishedCallback = std::function<void(const GetRequest&, const std::vector<Block>&)>;
    using PutFinishedCallback = std::function<void(const PutRequest&)>;

    virtual GetFinishedCallback OnGet(const GetRequest& request, const IoPrefetchContext& context) = 0;
    virtual PutFinishedCallback OnPut(const PutRequest& request) = 0;
    virtual std::vector<PrefetchRange> GetNextPrefetchIos(uint32_t n) = 0;
    virtual void OnDelete(const FileId& fileId) = 0;
    virtual void OnTruncate(const FileId& fileId, uint32_t blockCount) = 0;
    virtual void OnPrefetchFinished(const PrefetchRange& range, const PrefetchOutcome& outcome) = 0;
    virtual void UpdateConfig(const PrefetcherRuntimeConfig& config) = 0;
    virtual uint32_t GetStreamsCount() const = 0;
    virtual PrefetchProductivity GetProductivity() = 0;
    virtual uint64_t GetHits(const GetRequest& request, const IoPrefetchContext& context) = 0;
    virtual std::string GetName() const = 0;
    virtual void Reset() = 0;
    virtual bool IsActive() = 0;
    virtual ~Prefetcher() = default;
};

class Fetcher
{
public:
    using Callback = std::function<void(PrefetchOutcome)>;
    // Performs one prefetch IO; the callback receives its outcome (an empty one when it failed).
    virtual void Fetch(const GetRequest& request, Callback callback) = 0;
    // Starts one prefetch IO and returns at once; the callback runs later on the same actor.
    virtual void FetchAsync(const GetRequest& request, Callback callback) = 0;

protected:
    ~Fetcher() = default;
};

class DirectoryProvider
{
public:
    virtual ~DirectoryProvider() = default;
    // The parent directory (with the object's snapshot id), nil when none is known. May suspend and throw.
    virtual ExtendedObjectId AwaitGetParentDirectory(const ExtendedObjectId& object) = 0;
    // At most `count` file ids of the directory's files (0: all). May suspend and throw.
    virtual std::shared_ptr<FileIdList> AwaitReadDirFiles(const ExtendedObjectId& directory, unsigned int count) = 0;
};

} // namespace BlockStore
