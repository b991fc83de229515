#pragma once
// The eviction order the page allocator holds: every page that holds data is tracked, evictable pages in
// order of last use, locked pages (dirty or otherwise held, as the engine decides) outside that order.
// Page operations run inside the engine's bookkeeping transactions; the operations that read a page's
// entry expect the page to be tracked.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "BlockStore/Cache/PageDescriptor.h"

namespace BlockStore
{

class EvictionStrategyBase
{
public:
    using EvictionHandler = std::function<bool(uint64_t pageId)>;
    using PageDroppedCallback = std::function<void(uint64_t pageId)>;

    virtual ~EvictionStrategyBase() = default;
    virtual void Open(bool reset) = 0;
    // Opens after an unclean stop, repairing the order; `onPageDropped` gets every page left untracked.
    virtual void OpenForRecovery(uint64_t pageCount, const PageDroppedCallback& onPageDropped) = 0;
    virtual void Close() = 0;
    virtual void RegisterEvictionHandler(EvictionHandler handler) = 0;
    virtual void AddPage(uint64_t pageId) = 0;
    virtual void TouchPage(uint64_t pageId) = 0;
    // True when the page was evictable.
    virtual bool RemovePage(uint64_t pageId) = 0;
    // Up to `count` pages to reuse, least recently used first, each one the handler agreed to give up.
    virtual std::vector<PageDescriptor> EvictPages(uint64_t count) = 0;
    virtual bool IsEvictable(uint64_t pageId) const = 0;
    // False when the page was locked already.
    virtual bool LockPage(uint64_t pageId) = 0;
    virtual void UnlockPage(uint64_t pageId) = 0;
    virtual uint64_t GetLockedPageCount() const = 0;
    virtual uint64_t GetEvictableCount() const = 0;
    // The largest tracked page id, all bits set when none is tracked.
    virtual uint64_t GetLastUsedPageId() const = 0;

    // Every tracked page in page order, read in one walk: locked, evictable, or an entry IsEvictable
    // refuses to read.
    enum class TrackedState : uint8_t
    {
        Locked,
        Evictable,
        Unreadable,
    };
    virtual std::vector<std::pair<uint64_t, TrackedState>> ReadTrackedPages() const = 0;
};

} // namespace BlockStore
