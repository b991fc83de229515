#include "BlockStore/Cache/DirtyPageIterator.h"

#include "BlockStore/Cache/Cache.h"

namespace BlockStore
{

bool PageTraversalContext::Visit(PageDescriptor page)
{
    // Only the first page of the range counts: the walk always stops after it.
    if (m_cache->GetFlushingPages().Get(page.pageId) != FlushingState::NotFlushing)
        return false;
    m_fromModTime = page.modTime;
    m_fromPageId = page.pageId + 1;
    m_current.page = std::move(page);
    m_current.listener = nullptr;
    return false;
}

const FlushingPage& PageTraversalContext::GetFlushingPageByTime(uint64_t timeLimit)
{
    m_current = FlushingPage();
    m_cache->GetMapper().TraverseDirtyPagesByTime([this](PageDescriptor page) { return Visit(std::move(page)); },
                                                  m_fromModTime, m_fromPageId, timeLimit);
    return m_current;
}

const FlushingPage& PageTraversalContext::GetFlushingPageByObject(const FileId& file, uint64_t timeLimit)
{
    m_current = FlushingPage();
    m_cache->GetMapper().TraverseDirtyPagesByObject([this](PageDescriptor page) { return Visit(std::move(page)); },
                                                    file, m_fromModTime, m_fromPageId, timeLimit);
    return m_current;
}

void ChronologicalPageIterator::SetWriteBackStrategy(const WriteBackStrategy& strategy)
{
    m_strategy = strategy;
    Rewind();
}

void ChronologicalPageIterator::Rewind()
{
    m_context.Reset();
    ++m_rewindCount;
    if (m_strategy.force || m_rewindCount % 1000 == 0)
        m_timeLimit = UINT64_MAX;
    else
    {
        const uint64_t now = m_cache->GetMapper().NextModTime();
        m_timeLimit = now > m_updateDelay ? now - m_updateDelay : 0;
    }
}

FlushingPage ChronologicalPageIterator::GetNext()
{
    FlushingPage page = m_context.GetFlushingPageByTime(m_timeLimit);
    if (!page.IsNone())
        return page;
    Rewind();
    return m_context.GetFlushingPageByTime(m_timeLimit);
}

void CompositeDirtyPageIterator::Rewind()
{
    for (DirtyPageIterator* iterator : m_iterators)
        iterator->Rewind();
}

FlushingPage CompositeDirtyPageIterator::GetNext()
{
    for (DirtyPageIterator* iterator : m_iterators)
    {
        FlushingPage next = iterator->GetNext();
        if (!next.IsNone())
            return next;
    }
    return {};
}

} // namespace BlockStore
