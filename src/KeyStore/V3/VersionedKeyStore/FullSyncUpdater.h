// One batch of a full synchronisation: the hub's listing of its key versions (raw stored keys, in index
// order) is merged with the local version index from `progress` on, and every local key version the hub
// does not list is deleted with its state record:
//
//   theirs < ours (index order)   the hub holds a version we do not: skipped, counted as locally updated
//   theirs == ours (whole keys)   kept, both advance, counted as matching
//   otherwise                     ours is deleted
//   after the loop                ours sharing the last listed version are deleted; on the last batch
//                                 (updateTime == limit) every remaining local key within the limit
//   keys past the limit           skipped on both sides, never deleted
//
// Deletions are committed every WRITE_BATCH_MAX_ELEMENTS operations and at the end; the deleted pairs are
// handed to `onCommitted` after each commit, so observers hear of every deletion that reached the store
// even when a later step fails. An index record whose state record is missing is deleted alone, with a
// log line. Returns the progress for the next batch: the version of the next local index record, or Zero
// when the index is exhausted. On the store's actor, without suspending.
#pragma once

#include "Common/BasicTypes/VersionVector.h"
#include "Common/Logger/Logger.h"
#include "KeyStore/Common/TupleIterator.h"
#include "KeyStore/V3/ConsistentKeyStore/ConsistentKeyStoreBase.h"
#include "KeyStore/V3/VersionedKeyStore/VersionedKeyStoreTypes.h"

#include <functional>
#include <utility>
#include <vector>

namespace V3
{
using KeyValuePairs = std::vector<std::pair<Tuple, Tuple>>;

class FullSyncUpdater : private Logger
{
public:
    static constexpr size_t WRITE_BATCH_MAX_ELEMENTS = 1000;

    struct Context
    {
        ConsistentKeyStoreBase* store;
        FullSyncStats* stats;
        NodeId nodeId;
        Version progress;
        VersionVector limit;
    };
    using Committed = std::function<void(const KeyValuePairs& deleted)>;

    explicit FullSyncUpdater(const Context& context);
    Version HandleUpdates(TupleIterator* theirKeys, const VersionVector& updateTime, const Committed& onCommitted);

private:
    bool PastLimit(const Version& version) const;
    void SkipKeysPastLimit(TupleIterator* it, const char* name, bool ours);
    void DeleteOurKey(const Committed& onCommitted);
    void Commit(const Committed& onCommitted);
    void OpenOurs(const MemRange& from);
    bool OursValid() const { return m_ours && m_ours->IsValid(); }

    Context m_context;
    std::unique_ptr<KeyStoreIterator> m_ours;
    std::shared_ptr<ConsistentWriteBatchBase> m_batch;
    KeyValuePairs m_deleted;
};
} // namespace V3
