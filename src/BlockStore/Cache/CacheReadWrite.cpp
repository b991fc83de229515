// The engine's reads and writes: a block-chain request cut into pieces the page pools can hold, each run
// by one request object of the request layer.

#include <chrono>
#include <limits>
#include <stdexcept>

#include "BlockStore/Cache/Cache.h"
#include "BlockStore/Cache/CacheRequests.h"
#include "BlockStore/Common/MetadataOperations.h"
#include "BlockStore/Common/PutRequest.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Profile/ProfileScope.h"

namespace BlockStore
{

namespace
{
// Pieces of at most one reserve's pages; a reserve of 0 pages reads or writes block by block.
unsigned PieceSize(uint64_t reservePages)
{
    if (reservePages > std::numeric_limits<uint32_t>::max())
        VELOR_THROW(std::overflow_error("The page reserve is too large to cut a request into pieces"), reservePages);
    return reservePages == 0 ? 1u : static_cast<unsigned>(reservePages);
}

// Adds the time from its construction to a counter however the scope is left.
class ElapsedTo
{
public:
    explicit ElapsedTo(uint64_t& counter) : m_counter(counter), m_start(std::chrono::steady_clock::now()) {}
    ~ElapsedTo()
    {
        m_counter += static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_start).count());
    }
    ElapsedTo(const ElapsedTo&) = delete;
    ElapsedTo& operator=(const ElapsedTo&) = delete;

private:
    uint64_t& m_counter;
    std::chrono::steady_clock::time_point m_start;
};
} // namespace

RetrieveParams Cache::ToRetrieveParams(const GetRequest* request)
{
    RetrieveParams params;
    params.key = request->cryptoKey;
    params.objectId = ExtendedObjectId(request->fileId, request->snapshotId);
    params.interval = request->blocks;
    params.fetchOnly = request->HasFlag(GetRequest::FETCH_ONLY);
    params.prefetch = request->HasFlag(GetRequest::PREFETCH);
    params.pin = request->HasFlag(GetRequest::PIN_BLOCKS);
    return params;
}

std::vector<Block> Cache::Retrieve(GetRequest* request)
{
    VELOR_PROFILE_FUNCTION();
    CheckWritable();
    const RetrieveParams params = ToRetrieveParams(request);
    LOG_TRACE(*this, "Cache::Retrieve (", params.objectId, ", (", params.interval.begin, ", ", params.interval.end,
              "), fetchOnly=", params.fetchOnly ? 1 : 0, ", pin=", params.pin ? 1 : 0, ")");
    const unsigned maxPages = PieceSize(m_readReserveSize);
    ElapsedTo time(params.prefetch ? m_performance.prefetch.readTime : m_performance.read.readTime);
    RetrieveOutcome outcome;
    outcome.fromCache.reserve(params.interval.Length());
    std::vector<Block> blocks =
        params.interval.Length() > maxPages ? SplitRetrieve(params, maxPages, &outcome) : DoRetrieve(params, &outcome);
    request->outcome.cachedBlocks = outcome.hits;
    request->outcome.fetchedBlocks = outcome.misses;
    request->outcome.cachedBytes = outcome.bytesHit;
    request->outcome.fetchedBytes = outcome.bytesMissed;
    request->outcome.cachedFlags = std::move(outcome.fromCache);
    if (request->HasFlag(GetRequest::PIN_BLOCKS))
        request->outcome.pinned = outcome.pinned;
    return blocks;
}

std::vector<Block> Cache::SplitRetrieve(const RetrieveParams& params, unsigned maxPages, RetrieveOutcome* outcome)
{
    std::vector<Block> result;
    for (uint32_t first = params.interval.begin; first < params.interval.end;)
    {
        RetrieveParams piece = params;
        piece.interval = {first, first + std::min(params.interval.end - first, maxPages)};
        RetrieveOutcome pieceOutcome;
        std::vector<Block> pieceBlocks = DoRetrieve(piece, &pieceOutcome);
        outcome->hits += pieceOutcome.hits;
        outcome->misses += pieceOutcome.misses;
        outcome->bytesHit += pieceOutcome.bytesHit;
        outcome->bytesMissed += pieceOutcome.bytesMissed;
        outcome->pinned = outcome->pinned && pieceOutcome.pinned;
        outcome->fromCache.insert(outcome->fromCache.end(), pieceOutcome.fromCache.begin(),
                                  pieceOutcome.fromCache.end());
        MoveAppend(&result, &pieceBlocks);
        first = piece.interval.end;
    }
    return result;
}

std::vector<Block> Cache::DoRetrieve(const RetrieveParams& params, RetrieveOutcome* outcome)
{
    CacheReadCounters& group = params.prefetch ? m_performance.prefetch : m_performance.read;
    const uint64_t count = params.interval.Length();
    group.outstanding += count;
    struct Outstanding
    {
        uint64_t& counter;
        uint64_t count;
        ~Outstanding() { counter -= count; }
    } outstanding{group.outstanding, count};

    std::unique_ptr<RetrieveRequestBase> request = MakeRetrieveRequest(params);
    std::vector<Block> blocks = request->AwaitExecute();
    RetrieveRequestStats& stats = request->GetStats();
    m_performance.totalPins += stats.newlyPinnedPages;
    m_performance.totalFailedPins += stats.pinFailures;
    group.hitTime += stats.hitTime;
    group.missTime += stats.missTime;
    group.misses += stats.misses;
    group.reads += count;
    group.hits += stats.hits;
    group.bytesHit += stats.bytesHit;
    group.bytesMissed += stats.bytesMissed;
    group.bytesRead = group.bytesHit + group.bytesMissed;
    outcome->fromCache = std::move(stats.fromCache);
    outcome->hits = stats.hits;
    outcome->misses = stats.misses;
    outcome->bytesHit = stats.bytesHit;
    outcome->bytesMissed = stats.bytesMissed;
    outcome->pinned = outcome->pinned && stats.pinned;
    request.reset();
    return blocks;
}

void Cache::Update(PutRequest* request)
{
    VELOR_PROFILE_FUNCTION();
    CheckWritable();
    UpdateParams params;
    params.fileId = request->fileId;
    params.blocks = Range<Block>(request->blocks.data(), request->blocks.size());
    params.truncating = false;
    params.pin = request->HasFlag(PutRequest::PIN_BLOCKS) && !IsMetadataOperation(request);
    params.lockFrontend = true;
    ElapsedTo time(m_performance.totalWriteTime);
    const uint32_t first = request->blocks.empty() ? INVALID_BLOCK_ID : request->blocks.front().id;
    const uint32_t last = request->blocks.empty() ? INVALID_BLOCK_ID : request->blocks.back().id;
    LOG_TRACE(*this, "Cache::Update (", params.fileId, ", blocks=", request->blocks.size(), ", first=", first,
              ", last=", last, ")");
    const unsigned maxBlocks = PieceSize(m_writeReserveSize);
    const UpdateOutcome outcome = params.blocks.Size() > maxBlocks ? SplitUpdate(params, maxBlocks) : DoUpdate(params);
    m_performance.totalBytesWritten += outcome.bytesWritten;
    m_performance.totalWrites += outcome.pagesWritten;
    m_performance.totalPins += outcome.pagesPinned;
    m_performance.totalFailedPins += outcome.pinFailures;
    if (params.pin)
        request->pinned = outcome.pinned;
}

UpdateOutcome Cache::SplitUpdate(const UpdateParams& params, unsigned maxBlocks)
{
    UpdateOutcome total;
    total.pinned = true;
    const size_t count = params.blocks.Size();
    for (size_t offset = 0; offset < count;)
    {
        if (count - offset > std::numeric_limits<uint32_t>::max())
            VELOR_THROW(std::overflow_error("Too many blocks in one write"), count - offset);
        UpdateParams piece = params;
        piece.blocks = Range<Block>(params.blocks, offset, std::min<size_t>(count - offset, maxBlocks));
        const UpdateOutcome r = DoUpdate(piece);
        total.pagesWritten += r.pagesWritten;
        total.bytesWritten += r.bytesWritten;
        total.pagesPinned += r.pagesPinned;
        total.pinFailures += r.pinFailures;
        total.pinned = total.pinned && r.pinned;
        offset += piece.blocks.Size();
    }
    return total;
}

UpdateOutcome Cache::DoUpdate(const UpdateParams& params)
{
    VELOR_PROFILE_FUNCTION();
    if (params.blocks.IsEmpty())
        return {};
    if (params.blocks.Size() > GetTotalPages())
        VELOR_THROW(InvalidArgumentException("The request is too big to fit in the cache"), params.blocks.Size(),
                    GetTotalPages());
    for (const Block& block : params.blocks)
        if (block.id == INVALID_BLOCK_ID)
            VELOR_THROW(InvalidArgumentException("A block without an id cannot be cached"));
    UpdateOutcome total;
    total.pinned = true;
    const Block* blocks = params.blocks.Data();
    const size_t count = params.blocks.Size();
    size_t runStart = 0;
    for (size_t index = 1; index <= count; ++index)
    {
        // A run continues while each id is its predecessor's plus one.
        if (index < count && uint64_t(blocks[index].id) == uint64_t(blocks[index - 1].id) + 1)
            continue;
        UpdateParams run = params;
        run.blocks = Range<Block>(params.blocks, runStart, index - runStart);
        const UpdateOutcome r = AwaitUpdateRequest(run);
        total.pagesWritten += r.pagesWritten;
        total.bytesWritten += r.bytesWritten;
        total.pagesPinned += r.pagesPinned;
        total.pinFailures += r.pinFailures;
        total.pinned = total.pinned && r.pinned;
        runStart = index;
    }
    if (m_updater)
        m_updater->ScheduleUpdates(false);
    return total;
}

UpdateOutcome Cache::AwaitUpdateRequest(const UpdateParams& params)
{
    VELOR_PROFILE_FUNCTION();
    const BlockInterval interval{params.blocks.begin()->id, (params.blocks.end() - 1)->id + 1};
    std::unique_ptr<UpdateRequestBase> request = MakeUpdateRequest(params, interval);
    struct Release
    {
        UpdateRequestBase& request;
        const Logger& log;
        ~Release()
        {
            try
            {
                request.ReleasePages();
            }
            catch (const std::exception& e)
            {
                LOG_ERROR(log, "Failed to give back the pages of a write: ", GetExceptionInnerWhat(e));
            }
        }
    } release{*request, *this};
    return request->AwaitExecute();
}

std::unique_ptr<RetrieveRequestBase> Cache::MakeRetrieveRequest(const RetrieveParams& params)
{
    if (!m_services.makeRetrieveRequest)
        VELOR_THROW(InvalidStateException("The data cache has no read requests."));
    return m_services.makeRetrieveRequest(*this, params);
}

std::unique_ptr<UpdateRequestBase> Cache::MakeUpdateRequest(const UpdateParams& params, const BlockInterval& interval)
{
    if (!m_services.makeUpdateRequest)
        VELOR_THROW(InvalidStateException("The data cache has no write requests."));
    return m_services.makeUpdateRequest(*this, params, interval);
}

} // namespace BlockStore
