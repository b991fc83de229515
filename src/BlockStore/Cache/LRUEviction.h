#pragma once
// BlockStore::LRUEviction: the eviction order kept in the bookkeeping as two maps, page to sequence ("S")
// and sequence to page ("P"), with the three counters in memory (saved as the "ME" record at close).
//
//   AddPage      seq = ++last; S[page] = seq; P[seq] = page            evictable + 1
//   TouchPage    (evictable) P[S[page]] gone; seq = ++last; S, P
//   LockPage     (evictable) P[S[page]] gone; S[page] = 0              evictable - 1, locked + 1
//   UnlockPage   P gone, locked - 1, then AddPage
//   RemovePage   P[S[page]] gone (evictable) or locked - 1; S[page] gone
//   EvictPages   walk P from the oldest; the handler may refuse; every visited page is touched afterwards
//
// The counters follow the bookkeeping transaction (registered with its context for the object's life),
// so a rolled back operation leaves counters and entries alike.
//
// After an unclean stop the state record is missing and OpenForRecovery walks both maps: an "S" entry
// beyond the file is dropped; one whose "P" entry is lost or names another page stays tracked, as locked,
// so that no page in use is given up on a guess; a stray "P" entry is deleted. Only pages left untracked
// are reported to the caller.
//
// Used from the engine's coroutines only; no locks.

#include <memory>

#include "BlockStore/Cache/CacheTransaction.h"
#include "BlockStore/Cache/EvictionStrategyBase.h"
#include "Common/Logger/Logger.h"

class KeyStore;

namespace BlockStore
{

class LRUEviction : public EvictionStrategyBase, private Logger
{
public:
    LRUEviction(std::shared_ptr<KeyStore> store, std::shared_ptr<CacheTransactionContext> transaction);
    ~LRUEviction() override;

    void Open(bool reset) override;
    void OpenForRecovery(uint64_t pageCount, const PageDroppedCallback& onPageDropped) override;
    void Close() override;
    void RegisterEvictionHandler(EvictionHandler handler) override { m_evictionHandler = std::move(handler); }
    void AddPage(uint64_t pageId) override;
    void TouchPage(uint64_t pageId) override;
    bool RemovePage(uint64_t pageId) override;
    std::vector<PageDescriptor> EvictPages(uint64_t count) override;
    bool IsEvictable(uint64_t pageId) const override;
    std::vector<std::pair<uint64_t, TrackedState>> ReadTrackedPages() const override;
    bool LockPage(uint64_t pageId) override;
    void UnlockPage(uint64_t pageId) override;
    uint64_t GetLockedPageCount() const override { return m_lockedCount.value; }
    uint64_t GetEvictableCount() const override { return m_evictableCount.value; }
    uint64_t GetLastUsedPageId() const override;

    uint64_t GetLastUsedSequence() const { return m_lastUsedSequence.value; }

private:
    uint64_t Sequence(uint64_t pageId) const;
    void Track(uint64_t pageId);
    void ThoroughRecovery(uint64_t pageCount, const PageDroppedCallback& onPageDropped);
    void LogCounters(const char* what);

    EvictionHandler m_evictionHandler;
    TransactionalU64 m_lockedCount;
    TransactionalU64 m_evictableCount;
    TransactionalU64 m_lastUsedSequence;
    std::shared_ptr<KeyStore> m_store;
    std::shared_ptr<CacheTransactionContext> m_transaction;
};

} // namespace BlockStore
