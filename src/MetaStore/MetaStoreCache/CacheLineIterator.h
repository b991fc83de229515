#pragma once
// A walk over the cache's age index of one kind (Floating, partition 82, or SoftPinned, partition 83) in
// stored-key order (ascending cache time, then begin key, then end key), up to and including the lines
// stamped `timeLimit`.
//
// The lines are read in batches of `batchSize`, each copied into memory from a store iterator that is
// closed again before the caller sees the first line, so commits between lines never meet an open read;
// the next batch is read afresh from where the previous one stopped and sees them. A batch boundary
// neither splits nor repeats a line. Never truncated, never offline.
//
// Used on the metadata store's actor; no locking.

#include <cstdint>
#include <memory>

#include "MetaStore/Common/BoxedKey.h"
#include "MetaStore/Common/StageInterfaces.h"
#include "MetaStore/Common/StageIterator.h"

class CacheLineIterator : public StageIterator
{
public:
    enum class Type : uint8_t
    {
        SoftPinned = 0,
        Floating = 1,
    };

    // An empty `start` starts at the first line of the partition. The iterator is positioned on its
    // first line.
    CacheLineIterator(StageAccessor* accessor, Type type, const ConstBoxedKey& start, uint64_t timeLimit,
                      uint32_t batchSize);

    bool IsValid() const override { return m_hasMore || m_batch->IsValid(); }
    bool IsTruncated() const override { return false; }
    bool IsOffline() const override { return false; }
    ConstBoxedKey GetKey() const override { return m_batch->GetKey(); }
    ConstBoxedValue GetValue() const override { return m_batch->GetValue(); }
    void MoveFirst() override;
    void MoveNext() override;
    void SetIsOffline(bool) override {}
    uint32_t GetSnapshotId() const override { return m_batch->GetSnapshotId(); }

    BoxedKey GetRangeMinKey() const;

private:
    uint8_t Partition() const;
    void SetNextIterator();
    void SetAndCopyIterator(StageIterator* source);

    std::unique_ptr<StageIterator> m_batch;
    StageAccessor* m_accessor;
    Type m_type;
    uint64_t m_timeLimit;
    uint32_t m_batchSize;
    BoxedKey m_nextKey;
    BoxedKey m_startKey;
    bool m_hasMore = true;
};
