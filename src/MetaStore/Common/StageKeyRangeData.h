#pragma once
// One range of stored data moving between a store, its synchronizer and the hub: the range asked for,
// the entries found (an owned bidirectional stage iterator, or none), a continuation cursor set by the
// producer, and the part of the range the data really cover when it is less than all of it.
//
// GetDataRange: the data range when set, else the entire range. HasMore: a data range is set and its end
// differs from the entire range's end. Movable, not copyable.
//
// StageKeyRangeDataUtils::MakeRemoteRangeDataUpdates turns data into the update set that applies it: puts
// without old values from the iterator's current position on (it is not rewound), origin RemoteData,
// range GetDataRange() (also for data without an iterator, which gives an empty set with that range).

#include <memory>
#include <optional>

#include "Common/Tuple/Tuple.h"
#include "MetaStore/Common/BoxedRange.h"
#include "MetaStore/Common/MetaStoreUpdates.h"
#include "MetaStore/Common/StageIterator.h"

class StageKeyRangeData
{
public:
    StageKeyRangeData() = default;
    StageKeyRangeData(BoxedRange entireRange, std::unique_ptr<StageBidirectionalIterator> data, Tuple cursor)
        : m_entireRange(std::move(entireRange)), m_data(std::move(data)), m_cursor(std::move(cursor))
    {
    }
    StageKeyRangeData(StageKeyRangeData&&) = default;
    StageKeyRangeData& operator=(StageKeyRangeData&&) = default;

    const BoxedRange& GetEntireRange() const { return m_entireRange; }
    void SetEntireRange(const BoxedRange& range) { m_entireRange = range; }
    StageBidirectionalIterator* GetData() const { return m_data.get(); }
    std::unique_ptr<StageBidirectionalIterator>& PullData() { return m_data; }
    void SetData(std::unique_ptr<StageBidirectionalIterator> data) { m_data = std::move(data); }
    const BoxedRange& GetDataRange() const { return m_dataRange ? *m_dataRange : m_entireRange; }
    bool HasDataRange() const { return m_dataRange.has_value(); }
    void SetDataRange(const BoxedRange& range) { m_dataRange = range; }
    const Tuple& GetCursor() const { return m_cursor; }
    void SetCursor(const Tuple& cursor) { m_cursor = cursor; }
    bool HasMore() const { return m_dataRange && m_dataRange->End() != m_entireRange.End(); }

private:
    BoxedRange m_entireRange;
    std::unique_ptr<StageBidirectionalIterator> m_data;
    Tuple m_cursor;
    std::optional<BoxedRange> m_dataRange;
};

namespace StageKeyRangeDataUtils
{
MetaStoreUpdates MakeRemoteRangeDataUpdates(const StageKeyRangeData& data);
void FillDataUpdates(StageBidirectionalIterator* iterator, MetaStoreUpdates* updates);
} // namespace StageKeyRangeDataUtils
