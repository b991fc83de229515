#include "BlockStore/MemCache/BlockMemCache.h"

#include <boost/numeric/conversion/cast.hpp>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Utils/NumericUtils.h"
#include "DevSupport/EventTracer.h"

namespace BlockStore
{

BlockMemCache::BlockMemCache(uint64_t blockSize) : m_blockSize(blockSize), m_tracer(GetEventTracer("FileStoreCache")) {}

BlockMemCache::~BlockMemCache() = default;

uint64_t BlockMemCache::ComputeCapacity(uint64_t sizeBytes) const
{
    // ceil(S / B) must fit in 32 bits; numeric_cast raises positive_overflow otherwise.
    return boost::numeric_cast<uint32_t>((sizeBytes - 1) / m_blockSize + 1);
}

void BlockMemCache::Start(uint64_t sizeBytes)
{
    if (IsEnabled())
        VELOR_THROW(InvalidStateException("Already running!"));
    ResetInternal(sizeBytes);
}

void BlockMemCache::Stop()
{
    m_map.reset();
}

void BlockMemCache::ResetInternal(uint64_t sizeBytes)
{
    if (sizeBytes == 0)
    {
        m_map.reset();
        return;
    }
    const uint64_t capacity = ComputeCapacity(sizeBytes);
    auto map = std::make_unique<Map>(capacity);
    m_map = std::move(map);
}

uint32_t BlockMemCache::Capacity() const
{
    return m_map ? boost::numeric_cast<uint32_t>(m_map->GetCapacity()) : 0;
}

// Only the check is inline: the tracer is off on the hot path, and the event's tuple is built out of line.
template <class... Args>
inline void BlockMemCache::TraceEvent(const char* operation, const ExtendedObjectId& id, const Args&... args)
{
    if (m_tracer && m_tracer->IsActive())
        TraceEventNow(operation, id, args...);
}

template <class... Args>
[[gnu::noinline]] void BlockMemCache::TraceEventNow(const char* operation, const ExtendedObjectId& id,
                                                    const Args&... args)
{
    m_tracer->Trace(operation, Tuple::Make(id.fileId.ToTupleElement(), id.snapshotId), args...);
}

const Block* BlockMemCache::Get(const ExtendedObjectId& id, uint32_t blockIndex, int32_t* readCount)
{
    TraceEvent("Get", id, blockIndex);
    if (!m_map)
        return nullptr;
    auto found = m_map->Find(BlockMemCachePage{id.fileId, id.snapshotId, blockIndex});
    if (found == m_map->end())
        return nullptr;
    CacheEntry& entry = found->second;
    ++entry.readCount;
    if (readCount)
        *readCount = entry.readCount;
    return &entry.block;
}

const Block* BlockMemCache::Put(const ExtendedObjectId& id, uint32_t blockIndex, Block&& block)
{
    TraceEvent("Put", id, blockIndex);
    if (!m_map)
        return nullptr;
    auto stored = m_map->Put(BlockMemCachePage{id.fileId, id.snapshotId, blockIndex}, CacheEntry{std::move(block), 0});
    return stored == m_map->end() ? nullptr : &stored->second.block;
}

void BlockMemCache::InvalidateFile(const ExtendedObjectId& id)
{
    TraceEvent("InvalidateFile", id);
    if (m_map)
        m_map->DeleteRange(BlockMemCachePage{id.fileId, id.snapshotId, 0},
                           BlockMemCachePage{id.fileId, id.snapshotId, 0xFFFFFFFFu});
}

void BlockMemCache::InvalidateRange(const ExtendedObjectId& id, const BlockInterval& range)
{
    TraceEvent("InvalidateRange", id);
    if (m_map)
        m_map->DeleteRange(BlockMemCachePage{id.fileId, id.snapshotId, range.begin},
                           BlockMemCachePage{id.fileId, id.snapshotId, range.end});
}

void BlockMemCache::InvalidateBlocks(const ExtendedObjectId& id, const std::vector<uint32_t>& blockIndexes)
{
    TraceEvent("InvalidateBlocks", id);
    if (!m_map)
        return;
    for (uint32_t index : blockIndexes)
        m_map->Delete(BlockMemCachePage{id.fileId, id.snapshotId, index});
}

void BlockMemCache::ForEach(const std::function<void(const BlockMemCachePage&, const CacheEntry&)>& visit) const
{
    if (!m_map)
        return;
    for (const auto& [page, entry] : *m_map)
        visit(page, entry);
}

} // namespace BlockStore
