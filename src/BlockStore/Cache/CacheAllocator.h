#pragma once
// BlockStore::CacheAllocator: hands out page ids from the free list, then from the never initialised
// pages above the initialised count, then by eviction; takes them back onto the free list; owns and drives
// the eviction order. Its records are the bookkeeping version ("MA") and the free pages ("F").
//
//   page ids   0 ........................ initialised ........... total
//              [ in use (tracked) | free ("F") ]  [ never initialised ]
//
// The initialised count follows the bookkeeping transaction. No locks: one actor uses it.

#include <memory>

#include "BlockStore/Cache/CacheAllocatorBase.h"
#include "BlockStore/Cache/CacheTransaction.h"
#include "BlockStore/Cache/EvictionStrategyBase.h"
#include "Common/Logger/Logger.h"

class KeyStore;

namespace BlockStore
{

struct CacheAllocatorParams
{
    CacheVersion version = CURRENT_CACHE_VERSION;
    std::unique_ptr<EvictionStrategyBase> eviction;
    std::shared_ptr<KeyStore> keyStore;
    std::shared_ptr<CacheTransactionContext> transactionContext;
};

class CacheAllocator : public CacheAllocatorBase, private Logger
{
public:
    explicit CacheAllocator(CacheAllocatorParams params);
    ~CacheAllocator() override;

    void RegisterEvictionHandler(std::function<bool(uint64_t pageId)> handler) override;
    CacheVersion Open(bool reset) override;
    std::pair<CacheVersion, CacheStorePageCheckFunction> OpenForRecovery() override;
    void Close() override;
    void Shrink(uint64_t newPageCount) override;
    PageDescriptors New(uint64_t count) override;
    void Touch(const PageDescriptors& pages) override;
    uint64_t Delete(const PageDescriptors& pages) override;
    uint64_t Lock(const PageDescriptors& pages) override;
    void Unlock(const PageDescriptors& pages) override;
    uint64_t GetFreePageCount() const override;
    uint64_t GetLockedPageCount() const override { return m_eviction->GetLockedPageCount(); }
    uint64_t GetEvictablePageCount() const override { return m_eviction->GetEvictableCount(); }
    uint64_t GetInitializedPageCount() const override { return m_initializedPageCount.value; }
    void FinalizeUpgrade(uint32_t fromVersion) override;
    uint64_t GetLastUsedPageId() const override { return m_eviction->GetLastUsedPageId(); }
    void SetCacheResizeHelper(CacheResizeHelper* helper) override { m_resizeHelper = helper; }
    void SetCachePageCountProvider(CachePageCountProvider* provider) override { m_pageCountProvider = provider; }

    bool IsOpened() const { return m_opened; }

private:
    // What the recovery's page check reads of the records: the free pages and the tracked pages, read in
    // key order on first use. A bookkeeping transaction that begins, commits or rolls back may change
    // them: the next check reads them again, and after a few such reads looks each page up instead.
    struct RecoveryIndex : CacheTransactionListener
    {
        void OnBegin() override { valid = false; }
        void OnCommit() override { valid = false; }
        void OnRollback() override { valid = false; }
        bool IsFree(uint64_t pageId) const;
        // Null when the page is not tracked.
        const EvictionStrategyBase::TrackedState* StateOf(uint64_t pageId) const;

        bool valid = false;
        int reads = 0;
        std::vector<uint64_t> freePages;
        std::vector<std::pair<uint64_t, EvictionStrategyBase::TrackedState>> tracked;
    };
    // Null once the records are looked up page by page.
    const RecoveryIndex* CurrentRecoveryIndex();
    bool IsEvictable(const RecoveryIndex* index, uint64_t pageId) const;

    uint64_t Total() const;
    uint64_t CalculateInitializedPages();
    void Trim(uint64_t count);
    void CleanExcessFreePages();
    void CheckTotals() const;

    const CacheVersion m_version;
    std::unique_ptr<EvictionStrategyBase> m_eviction;
    std::shared_ptr<KeyStore> m_keyStore;
    std::shared_ptr<CacheTransactionContext> m_transactionContext;
    TransactionalU64 m_initializedPageCount;
    CacheResizeHelper* m_resizeHelper = nullptr;
    CachePageCountProvider* m_pageCountProvider = nullptr;
    std::unique_ptr<RecoveryIndex> m_recoveryIndex;
    bool m_opened = false;
};

} // namespace BlockStore
