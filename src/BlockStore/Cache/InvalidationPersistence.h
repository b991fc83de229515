#pragma once
// BlockStore::InvalidationPersistence: the pending invalidations of the disk data cache in its bookkeeping
// database (InvalidationKvHelper.h), so that they survive restarts and crashes, handed out oldest first.
//
//   AddInvalidation(file)      next time t; the file's older record (if any) goes; (file -> t), (t -> file)
//   ClearInvalidation(inv)     removes the pair only while it is still the file's pending one: a file
//                              recorded again meanwhile keeps its newer record
//   GetNextInvalidation(from)  the oldest record whose time is at least `from`
//
// Invariants: a file has at most one record; the two records of an invalidation name each other; only
// their count lives in memory. The persistence never opens a transaction: its callers wrap each change
// in a TransactionScope of the engine's transaction. Given that transaction's context, the count follows
// the transaction (a rolled-back change leaves it as it was); without one it changes at once.
// Data cache actor only; no locks.

#include <cstdint>
#include <memory>
#include <optional>

#include "BlockStore/Cache/CacheServices.h"
#include "BlockStore/Cache/CacheTransaction.h"
#include "BlockStore/Cache/PersistedInvalidation.h"

class KeyStore;

namespace BlockStore
{

class ModTimeProviderBase;

class InvalidationPersistence : public InvalidationPersistenceBase, private CacheTransactionListener
{
public:
    // `times` is not owned and outlives the persistence; so does `context` (may be null).
    InvalidationPersistence(std::shared_ptr<KeyStore> store, ModTimeProviderBase* times,
                            CacheTransactionContext* context = nullptr);
    ~InvalidationPersistence() override;

    // Throws InvalidStateException "Inconsistency in persisted invalidations" when a by-file record and
    // the by-time record of its time disagree, or the two kinds differ in number. Repairs nothing.
    void PerformConsistencyCheck() override;
    // Loads the count.
    void Open() override;
    void Close() override {}
    PersistedInvalidation AddInvalidation(const FileId& file) override;
    void ClearInvalidation(const PersistedInvalidation& invalidation) override;
    std::optional<PersistedInvalidation> GetNextInvalidation(uint64_t from) override;
    std::optional<PersistedInvalidation> GetInvalidationForFile(const FileId& file) override;
    uint64_t GetPersistedCount() const override { return m_count + m_staged; }
    // The time of the oldest record; the largest value without one.
    uint64_t GetOldestInvalidation() const override;

private:
    void OnBegin() override { m_staged = 0; }
    void OnCommit() override;
    void OnRollback() override { m_staged = 0; }
    void Change(int64_t delta);

    std::shared_ptr<KeyStore> m_store;
    ModTimeProviderBase* m_times;
    CacheTransactionContext* m_context;
    uint64_t m_count = 0;
    // Changes of the count in the running transaction (with a context only).
    int64_t m_staged = 0;
};

} // namespace BlockStore
