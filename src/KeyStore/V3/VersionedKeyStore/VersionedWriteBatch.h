// The local write batch of the versioned key store: pending puts and deletes of inner keys, one per key
// (the last wins), which Commit stamps with one new version of the own node.
//
// UpdateVersions(v) writes all deletes, then all puts, each in key order: the previous state record of the
// key (space 1 first, then 2) and its index record are deleted, the new state record [s, k, v, c] and its
// index record [255, v, k, c] -> s are put, and the key update handler is called with the inner batch.
// c is the creation time of the replaced record, or v for a new key. With partial values a put merges
// into the previous value: an any-suffix marker keeps the rest, an any marker keeps element i (empty
// when there is none), any other element replaces element i; without the keep-rest marker the result is
// cut to the put's length.
//
// Filled by one caller; committed once by the store that made it, on its actor.
#pragma once

#include "Common/Logger/Logger.h"
#include "KeyStore/Common/KeyComparator.h"
#include "KeyStore/Common/TupleWriteBatch.h"
#include "KeyStore/V3/VersionedKeyStore/KeyVersionsHelper.h"
#include "KeyStore/V3/VersionedKeyStore/VersionedKeyStoreTypes.h"

#include <map>
#include <memory>

namespace V3
{
class VersionedWriteBatch : public TupleWriteBatch
{
public:
    VersionedWriteBatch(const Logger& logger, ConsistentKeyStoreBase* store, bool removeDuplicates, bool partialValues,
                        KeyUpdateHandler handler, const void* owner);

    void Put(const ConstTuple& key, const ConstTuple& value) override;
    void Delete(const ConstTuple& key) override;
    void Visit(const Visitor& fn) override;
    size_t GetCount() const override { return m_pending.size(); }
    void PutRange(const TupleRange&) override {}
    void DeleteRange(const TupleRange&) override {}

    void UpdateVersions(const Version& version);
    const std::shared_ptr<ConsistentWriteBatchBase>& GetInnerBatch() const { return m_inner; }
    const void* GetOwner() const { return m_owner; }

    static Tuple MergePartialValue(const ConstTuple& previous, const ConstTuple& update);

private:
    void UpdateVersion(const ConstTuple& key, const std::shared_ptr<Tuple>& value);

    Logger m_logger;
    ConsistentKeyStoreBase* m_store;
    KeyVersionsHelper m_versionsHelper;
    std::shared_ptr<ConsistentWriteBatchBase> m_inner;
    KeyUpdateHandler m_handler;
    Version m_version;
    std::map<Tuple, std::shared_ptr<Tuple>, KeyComparatorAdapter> m_pending;
    bool m_partialValues;
    const void* m_owner;
};
} // namespace V3
