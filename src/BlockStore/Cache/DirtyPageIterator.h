#pragma once
// The dirty-page walks of write-back: by age (ChronologicalPageIterator) and by file (ObjectPageIterator),
// both over a PageTraversalContext that asks the mapper afresh on every lookup and skips the oldest due
// page when its write-back is already in flight.
//
//   lookup: first dirty page at or after the position with a time below the limit
//           ── in flight? ──> no page (the position stays)
//           └─ otherwise ──> the page; the position moves just past it
//
// A chronological lookup that finds nothing rewinds (the time limit moves up to now minus the delay, and
// every thousandth rewind makes every dirty page due) and looks once more.
// Data cache actor only; no locks.

#include <cstdint>
#include <vector>

#include "BlockStore/Cache/PageDescriptor.h"
#include "Common/FileId/FileId.h"

namespace BlockStore
{

class CacheBase;
class BackendUpdateListener;

struct FlushingPage
{
    PageDescriptor page;
    BackendUpdateListener* listener = nullptr;

    bool IsNone() const { return page.pageId == PageDescriptor::UNSET_PAGE; }
};

class DirtyPageIterator
{
public:
    struct Marker
    {
        uint64_t modTime = 0;
        uint64_t pageId = 0;
    };

    virtual ~DirtyPageIterator() = default;
    virtual void Rewind() = 0;
    virtual FlushingPage GetNext() = 0;
};

class PageTraversalContext
{
public:
    explicit PageTraversalContext(CacheBase* cache, DirtyPageIterator::Marker from = {})
        : m_cache(cache), m_fromModTime(from.modTime), m_fromPageId(from.pageId)
    {
    }

    const FlushingPage& GetFlushingPageByTime(uint64_t timeLimit);
    const FlushingPage& GetFlushingPageByObject(const FileId& file, uint64_t timeLimit);
    void Reset(DirtyPageIterator::Marker from = {})
    {
        m_fromModTime = from.modTime;
        m_fromPageId = from.pageId;
    }

private:
    bool Visit(PageDescriptor page);

    CacheBase* m_cache;
    uint64_t m_fromModTime;
    uint64_t m_fromPageId;
    FlushingPage m_current;
};

class ChronologicalPageIterator : public DirtyPageIterator
{
public:
    struct WriteBackStrategy
    {
        bool force = false;
    };

    explicit ChronologicalPageIterator(CacheBase* cache) : m_cache(cache), m_context(cache) {}

    void SetUpdateDelay(uint64_t nanoseconds) { m_updateDelay = nanoseconds; }
    void SetWriteBackStrategy(const WriteBackStrategy& strategy);
    void Rewind() override;
    FlushingPage GetNext() override;

    uint64_t GetTimeLimit() const { return m_timeLimit; }

private:
    CacheBase* m_cache;
    uint64_t m_updateDelay = 0;
    WriteBackStrategy m_strategy;
    PageTraversalContext m_context;
    uint64_t m_timeLimit = UINT64_MAX;
    uint64_t m_rewindCount = 0;
};

class ObjectPageIterator : public DirtyPageIterator
{
public:
    // Pages with a modification time below `timeLimit` only.
    ObjectPageIterator(CacheBase* cache, const FileId& file, Marker from, uint64_t timeLimit = UINT64_MAX)
        : m_objectId(file), m_timeLimit(timeLimit), m_context(cache, from)
    {
    }

    void Rewind() override { m_context.Reset(); }
    FlushingPage GetNext() override { return m_context.GetFlushingPageByObject(m_objectId, m_timeLimit); }

private:
    FileId m_objectId;
    uint64_t m_timeLimit;
    PageTraversalContext m_context;
};

// Asks its iterators in list order and gives the first page found: a later iterator is asked only when the
// earlier ones have nothing to give. Owns none of them.
class CompositeDirtyPageIterator : public DirtyPageIterator
{
public:
    explicit CompositeDirtyPageIterator(std::vector<DirtyPageIterator*> iterators = {})
        : m_iterators(std::move(iterators))
    {
    }
    void Add(DirtyPageIterator* iterator) { m_iterators.push_back(iterator); }
    void Rewind() override;
    FlushingPage GetNext() override;

private:
    std::vector<DirtyPageIterator*> m_iterators;
};

} // namespace BlockStore
