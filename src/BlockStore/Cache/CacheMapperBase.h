#pragma once
// The page mapper: which page of the cache file holds which block of which object, which pages are dirty
// and since when, and the totals of cached bytes, dirty bytes and pinned pages. Every record lives in the
// bookkeeping store; only the totals live in memory, and they follow the bookkeeping transaction.
// Called from the data cache actor, always inside a bookkeeping transaction.

#include <cstdint>
#include <functional>
#include <vector>

#include "BlockStore/Cache/ModTimeProvider.h"
#include "BlockStore/Cache/PageDescriptor.h"
#include "Common/BasicTypes/Interval.h"

namespace BlockStore
{

using PageDescriptors = std::vector<PageDescriptor>;
using BlockInterval = Interval<uint32_t>;

class CacheMapperBase : public ModTimeProviderBase
{
public:
    using PageObserver = std::function<void(const PageDescriptor&)>;
    using TryUnmapHandler = std::function<bool(const PageDescriptor&)>;
    using PinnedPageObserver = std::function<void(const PageDescriptor&, bool dirty)>;
    using PageVisitor = std::function<bool(PageDescriptor)>;
    using PageCheck = std::function<bool(const PageDescriptor&, bool dirty)>;
    using ClearDirtyHandler = std::function<void(const std::vector<uint64_t>& pageIds)>;

    struct UnpinProgressMarker
    {
        FileId fileId;
        uint32_t blockId = 0;
    };

    struct TryUnmapResult
    {
        uint64_t reclaimedPages = 0;
        uint64_t droppedPins = 0;
        uint64_t blockingPageId = PageDescriptor::UNSET_PAGE;
        bool operator==(const TryUnmapResult&) const = default;
    };

    virtual void RegisterClearDirtyHandler(ClearDirtyHandler handler) = 0;
    virtual void Open(bool reset, uint32_t version) = 0;
    // Opens after an unclean stop: the normal open, else a recomputation that changes no record.
    virtual void OpenForRecovery(uint32_t version) = 0;
    // Walks every page; `onInconsistent` gets each page that fails and must remove it.
    virtual void EnsureConsistency(const PageCheck& check, const PageObserver& onInconsistent) = 0;
    virtual void RemoveInconsistentPage(const PageDescriptor& page) = 0;
    // The most recently dirtied page of each file with dirty pages.
    virtual void TraverseDirtyObjects(const PageObserver& visitor) = 0;
    virtual void Close() = 0;
    virtual PageDescriptors GetPages(const ExtendedObjectId& id, const BlockInterval& blocks) const = 0;
    virtual void MapPages(const ExtendedObjectId& id, const PageDescriptors& pages) = 0;
    virtual void UnmapPages(const ExtendedObjectId& id, const BlockInterval& blocks, const PageObserver& observer) = 0;
    virtual void TryUnmapPages(const ExtendedObjectId& id, const BlockInterval& blocks,
                               const TryUnmapHandler& handler) = 0;
    virtual uint64_t UnmapAllEvictable(const TryUnmapHandler& handler) = 0;
    virtual TryUnmapResult TryUnmapSection(uint64_t length, const TryUnmapHandler& handler) = 0;
    virtual void UpdateStoredSize(const ExtendedObjectId& id, const PageDescriptors& pages) = 0;
    virtual void UpdatePageVersion(const PageDescriptor& page) = 0;
    virtual uint64_t PinPages(const PageDescriptors& pages) = 0;
    virtual void UnpinPages(const FileId& file, const PinnedPageObserver& observer) = 0;
    virtual uint64_t GetPinnedPages(const ExtendedObjectId& id) = 0;
    virtual uint64_t UnpinAllPages(UnpinProgressMarker* marker, uint64_t limit, const PinnedPageObserver& observer) = 0;
    // The page's physical record, or the default descriptor when the page is not mapped.
    virtual PageDescriptor LookupPage(uint64_t pageId) const = 0;
    virtual uint64_t GetPageModTime(uint64_t pageId) const = 0;
    // Returns how many pages were not dirty before.
    virtual uint64_t MarkPagesDirty(const PageDescriptors& pages) = 0;
    virtual void MarkPagesClean(const PageDescriptors& pages) = 0;
    virtual void TraverseDirtyPages(const PageVisitor& visitor, uint64_t first, uint64_t end) const = 0;
    virtual void TraverseDirtyPagesByTime(const PageVisitor& visitor, uint64_t firstTime, uint64_t firstPage,
                                          uint64_t endTime) const = 0;
    virtual PageDescriptor GetLastDirtyPage(const FileId& file) const = 0;
    virtual bool HasDirtyPages(const FileId& file) const = 0;
    virtual void TraverseDirtyPagesByObject(const PageVisitor& visitor, const FileId& file, uint64_t firstTime,
                                            uint64_t firstPage, uint64_t endTime) const = 0;
    virtual int64_t GetDirtyBytes() const = 0;
    virtual int64_t GetCachedBytes() const = 0;
    virtual uint64_t GetPinnedPages() const = 0;
    virtual void FinalizeUpgrade() = 0;
    virtual bool IsDirty(uint64_t pageId) const = 0;
    // Moves a block from its page `from` to the fresh, unmapped page `to` (same object and block): the old
    // page's records go (its dirty marks too, without telling anyone the file became clean), the block's
    // records name the new page with its version and pin and an unknown size. The caller records the size
    // and the dirty mark of the new page in the same transaction. False when `from` no longer held the
    // block (removed meanwhile): the block is then mapped to the new page alone.
    virtual bool MovePage(const PageDescriptor& from, uint64_t to) = 0;
};

} // namespace BlockStore
