#pragma once
// The write batch of MemKeyStore: one entry per key, ordered by the store's comparator; a later Put or
// Delete of a key replaces the earlier one. Counts every Put and Delete call (also repeated keys).
// Committing does not empty the batch. No lock: one thread fills a batch.

#include <map>
#include <memory>

#include "KeyStore/Common/KeyComparator.h"
#include "KeyStore/Common/KeyStoreStats.h"
#include "KeyStore/Common/WriteBatch.h"

class KeyMap;

class MemWriteBatch : public WriteBatch
{
public:
    struct OperationData
    {
        KeyStoreOperation operation = KeyStoreOperation::Put;
        std::shared_ptr<MutableBuffer> value; // null for a delete
    };

    explicit MemWriteBatch(const KeyComparatorPtr& comparator);

    // An empty key throws std::invalid_argument "Key cannot be empty." (an empty key could not be told
    // apart from "no entry" by the in-memory map).
    void Put(MemRange key, MemRange value) override;
    void Delete(MemRange key) override;
    void Visit(const Visitor& fn) override;
    size_t GetCount() const override { return m_writes.size(); }

    // Applies every entry in key order to `map`.
    void ApplyAll(KeyMap* map) const;
    const KeyStoreStats& GetCounters() const { return m_counters; }

private:
    std::map<std::shared_ptr<MutableBuffer>, OperationData, KeyComparatorAdapter> m_writes;
    KeyStoreStats m_counters;
};
