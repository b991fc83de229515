#pragma once
// BlockStore::CacheMapper: the page mapper over the bookkeeping records of MapperKvHelper.
//
//   mapped page   "A"/"SN" (object, block) -> page      and   "H" page -> object, block, checksum, ...
//   dirty page    "D" page -> time,  "O" (file, time, page),  "T" (time, page)
//   totals        cached bytes, dirty bytes, pinned pages: in memory while open, "MM" 1..3 while closed
//
// Unmapping walks collect keys and delete them after the walk, so no walk sees its own deletions.
// Modification times continue above every stored dirty time and every pending invalidation time, so they
// keep increasing when the clock restarts lower (after a reboot).
//
// Data cache actor only; no locks.

#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "BlockStore/Cache/CacheMapperBase.h"
#include "BlockStore/Cache/CacheTransaction.h"
#include "Common/Logger/Logger.h"
#include "KeyStore/Common/KeyRange.h"

class KeyStore;

class EventTracer;

namespace BlockStore
{

class CacheObserver;

struct CacheMapperParams
{
    std::shared_ptr<KeyStore> keyStore;
    std::shared_ptr<CacheTransactionContext> transactionContext;
    CacheObserver* observer = nullptr;
};

class CacheMapper : public CacheMapperBase, private Logger
{
public:
    struct UnpinStrategy
    {
        bool allObjects = false;
    };

    explicit CacheMapper(CacheMapperParams params);
    ~CacheMapper() override;

    uint64_t NextModTime() const override;
    void RegisterClearDirtyHandler(ClearDirtyHandler handler) override { m_clearDirtyHandler = std::move(handler); }
    void Open(bool reset, uint32_t version) override;
    void OpenForRecovery(uint32_t version) override;
    void EnsureConsistency(const PageCheck& check, const PageObserver& onInconsistent) override;
    void RemoveInconsistentPage(const PageDescriptor& page) override;
    void TraverseDirtyObjects(const PageObserver& visitor) override;
    void Close() override;
    PageDescriptors GetPages(const ExtendedObjectId& id, const BlockInterval& blocks) const override;
    void MapPages(const ExtendedObjectId& id, const PageDescriptors& pages) override;
    void UnmapPages(const ExtendedObjectId& id, const BlockInterval& blocks, const PageObserver& observer) override;
    void TryUnmapPages(const ExtendedObjectId& id, const BlockInterval& blocks,
                       const TryUnmapHandler& handler) override;
    uint64_t UnmapAllEvictable(const TryUnmapHandler& handler) override;
    TryUnmapResult TryUnmapSection(uint64_t length, const TryUnmapHandler& handler) override;
    void UpdateStoredSize(const ExtendedObjectId& id, const PageDescriptors& pages) override;
    void UpdatePageVersion(const PageDescriptor& page) override { SavePageDescriptor(page); }
    uint64_t PinPages(const PageDescriptors& pages) override;
    void UnpinPages(const FileId& file, const PinnedPageObserver& observer) override;
    uint64_t GetPinnedPages(const ExtendedObjectId& id) override;
    uint64_t UnpinAllPages(UnpinProgressMarker* marker, uint64_t limit, const PinnedPageObserver& observer) override;
    PageDescriptor LookupPage(uint64_t pageId) const override;
    uint64_t GetPageModTime(uint64_t pageId) const override;
    uint64_t MarkPagesDirty(const PageDescriptors& pages) override;
    void MarkPagesClean(const PageDescriptors& pages) override;
    void TraverseDirtyPages(const PageVisitor& visitor, uint64_t first, uint64_t end) const override;
    void TraverseDirtyPagesByTime(const PageVisitor& visitor, uint64_t firstTime, uint64_t firstPage,
                                  uint64_t endTime) const override;
    PageDescriptor GetLastDirtyPage(const FileId& file) const override;
    bool HasDirtyPages(const FileId& file) const override;
    void TraverseDirtyPagesByObject(const PageVisitor& visitor, const FileId& file, uint64_t firstTime,
                                    uint64_t firstPage, uint64_t endTime) const override;
    int64_t GetDirtyBytes() const override { return m_dirtyBytes.value; }
    int64_t GetCachedBytes() const override { return m_cachedBytes.value; }
    uint64_t GetPinnedPages() const override { return m_pinnedPages.value; }
    void FinalizeUpgrade() override {}
    bool IsDirty(uint64_t pageId) const override;
    bool MovePage(const PageDescriptor& from, uint64_t to) override;

    bool IsOpened() const { return m_opened; }
    void SavePageDescriptor(const PageDescriptor& page);
    void DeleteDirtyPage(const PageDescriptor& page);
    uint64_t GetLastDirtyPageId() const;
    uint64_t UnpinPages(UnpinProgressMarker* marker, const PinnedPageObserver& observer, UnpinStrategy strategy,
                        uint64_t limit);

private:
    // The page records, read in key order, by page id.
    struct PhysicalIndex
    {
        std::vector<PageDescriptor> pages;
        const PageDescriptor* Find(uint64_t pageId) const;
    };
    // The dirty records, read in key order, for lookups in memory.
    struct DirtyIndex
    {
        struct ObjectEntry
        {
            uint64_t pageId = 0;
            uint64_t modTime = 0;
            FileId file;
            bool operator<(const ObjectEntry& other) const
            {
                return std::tie(pageId, modTime, file) < std::tie(other.pageId, other.modTime, other.file);
            }
        };
        std::vector<std::pair<uint64_t, uint64_t>> byPage; // page, time
        std::vector<std::pair<uint64_t, uint64_t>> byTime; // page, time
        std::vector<ObjectEntry> byObject;
        // 0 when the page is not dirty.
        uint64_t TimeOf(uint64_t pageId) const;
        bool HasTime(uint64_t modTime, uint64_t pageId) const;
        bool HasObject(const FileId& file, uint64_t modTime, uint64_t pageId) const;
    };

    // What a thorough recovery read, for the consistency walk after it.
    struct RecoveryIndex
    {
        PhysicalIndex physical;
        DirtyIndex dirty;
        uint64_t changeCount = 0;
    };

    PhysicalIndex ReadPhysicalIndex() const;
    // The page records from `fromPage` on and every dirty record.
    std::unique_ptr<RecoveryIndex> ReadRecoveryIndex(uint64_t fromPage) const;
    // Whether the key store tells its changes, and their count so far.
    bool CanTellChanges() const;
    uint64_t ChangeCount() const;
    // Also the "D" records when asked.
    DirtyIndex ReadDirtyIndex(bool withPages) const;
    void ValidateLayouts(const PhysicalIndex& physical);
    void ValidatePhysicalLayout();
    // Fills `read` with the dirty records.
    void RecoverDirtyPages(const PhysicalIndex& physical, DirtyIndex* read);
    // The largest pending invalidation time; 0 when there is none.
    uint64_t LastInvalidationTime() const;
    void WalkDirty(const KeyRange& range, const PageVisitor& visitor, bool timeFromKey, size_t timeElement,
                   size_t pageElement) const;
    void FileBecameClean(const FileId& file);

    TransactionalI64 m_dirtyBytes;
    TransactionalI64 m_cachedBytes;
    TransactionalU64 m_pinnedPages;
    std::unique_ptr<ModTimeProvider> m_modTime;
    std::shared_ptr<KeyStore> m_keyStore;
    std::shared_ptr<CacheTransactionContext> m_transactionContext;
    CacheObserver* m_observer;
    EventTracer* m_tracer = nullptr;
    ClearDirtyHandler m_clearDirtyHandler;
    std::unique_ptr<RecoveryIndex> m_recoveryIndex;
    bool m_opened = false;
};

// Throws when the two differ in object, block, page or stored bytes.
void CheckEqualPages(const PageDescriptor& a, const PageDescriptor& b);

} // namespace BlockStore
