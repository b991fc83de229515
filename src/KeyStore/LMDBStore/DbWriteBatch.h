#pragma once
// The write batch of the database engines: one recorded operation per distinct key (the last one wins),
// ordered by the store's comparator, applied in key order inside one write transaction by Commit.
//
// Keys are checked when the batch is applied, not when they are recorded: an empty key fails with
// std::invalid_argument "Key cannot be empty!", a key above the engine's limit with "Key size is too
// large!". A failed apply rolls the transaction back and keeps the recorded operations, so the batch can
// be committed again; a successful commit empties the batch for reuse. One thread fills a batch.

#include <cstdint>
#include <map>
#include <memory>

#include "KeyStore/Common/KeyComparator.h"
#include "KeyStore/Common/KeyStoreFatalErrorHandler.h"
#include "KeyStore/Common/KeyStoreStats.h"
#include "KeyStore/Common/WriteBatch.h"

class DbWriteBatch : public WriteBatch
{
public:
    struct OperationData
    {
        KeyStoreOperation operation = KeyStoreOperation::Put;
        MutableBuffer value; // empty for a delete
    };

    DbWriteBatch(uint64_t maxKeySize, const KeyComparatorPtr& comparator);

    void Put(MemRange key, MemRange value) override;
    void Delete(MemRange key) override;
    void Visit(const Visitor& fn) override;
    size_t GetCount() const override { return m_operations.size(); }

    // Applies everything in one write transaction. A MapFullException leaves with the transaction rolled
    // back and the operations kept, for the store's commit loop to retry after growing the map.
    virtual void Commit();

    // The counters gathered since the last call (aborts, commits, deletes, puts, totalCommitTime); zeroes them.
    KeyStoreStats TakeCounters();

protected:
    virtual void BeginTransaction() = 0;
    virtual void CommitTransaction() = 0;
    virtual void RollbackTransaction() = 0;
    virtual void ApplyPut(MemRange key, MemRange value) = 0;
    virtual void ApplyDelete(MemRange key) = 0;

    void ValidateKey(MemRange key) const;
    void ApplyAll();

    uint64_t m_maxKeySize;

private:
    std::map<MutableBuffer, OperationData, KeyComparatorAdapter> m_operations;
    KeyComparatorPtr m_comparator;
    KeyStoreStats m_stats;
};
