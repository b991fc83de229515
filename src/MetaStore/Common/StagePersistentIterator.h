#pragma once
// An in-memory copy of stored entries, made under an optional budget (IteratorLimiterBase).
//
// From a stage iterator: takes its offline flag and snapshot id, rewinds it (MoveFirst) and copies from
// there. From a generator: offline false, snapshot id all ones. Either way the fill stops at the first
// pair whose application key is empty (the end of the data; such a key never enters the copy) or at the
// first pair the limiter refuses; truncated is set exactly in the second case, and a stage-iterator copy is
// also truncated when its source reports truncation.
//
// MoveLast and MovePrev wrap below position 0, which leaves the iterator invalid. The copy does not depend
// on its source afterwards.

#include <functional>
#include <memory>
#include <vector>

#include "MetaStore/Common/IteratorLimiter.h"
#include "MetaStore/Common/StageIterator.h"

class StagePersistentIterator : public StageBidirectionalIterator
{
public:
    using Generator = std::function<BoxedKeyValue()>;

    StagePersistentIterator(StageIterator* source, std::unique_ptr<IteratorLimiterBase> limiter);
    StagePersistentIterator(StageIterator* source, const QueryLimit& limit);
    StagePersistentIterator(const Generator& generator, std::unique_ptr<IteratorLimiterBase> limiter);

    void Fill(const Generator& generator);
    void AddElement(BoxedKeyValue&& pair);
    uint64_t GetTotalSize() const { return m_totalSize; }
    const std::vector<BoxedKeyValue>& GetEntries() const { return m_entries; }

    bool IsValid() const override { return m_position < m_entries.size(); }
    bool IsTruncated() const override { return m_truncated; }
    bool IsOffline() const override { return m_offline; }
    ConstBoxedKey GetKey() const override { return m_entries[m_position].key.View(); }
    ConstBoxedValue GetValue() const override { return m_entries[m_position].value.View(); }
    void MoveFirst() override { m_position = 0; }
    void MoveNext() override { ++m_position; }
    void MoveLast() override { m_position = m_entries.size() - 1; }
    void MovePrev() override { --m_position; }
    size_t GetCount() const override { return m_entries.size(); }
    uint32_t GetSnapshotId() const override { return m_snapshotId; }
    void SetIsOffline(bool offline) override { m_offline = offline; }

private:
    void CopyFrom(StageIterator* source);

    std::vector<BoxedKeyValue> m_entries;
    uint64_t m_totalSize = 0;
    uint64_t m_position = 0;
    bool m_truncated = false;
    bool m_offline = false;
    uint32_t m_snapshotId = NO_SNAPSHOT;
    std::unique_ptr<IteratorLimiterBase> m_limiter;
};
