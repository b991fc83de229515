#include "MetaStore/MetaStoreCache/CacheLineIterator.h"

#include <algorithm>

#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/Common/StagePersistentIterator.h"
#include "MetaStore/MetaStoreCache/KeyHelper.h"

CacheLineIterator::CacheLineIterator(StageAccessor* accessor, Type type, const ConstBoxedKey& start, uint64_t timeLimit,
                                     uint32_t batchSize)
    : m_accessor(accessor), m_type(type), m_timeLimit(timeLimit), m_batchSize(std::max<uint32_t>(batchSize, 1))
{
    const bool unset = start.IsBadValue() || start.Boxed().IsEmpty() || start.IsEmpty();
    m_startKey = unset ? GetRangeMinKey() : BoxedKey::FromBoxed(start);
    MoveFirst();
}

uint8_t CacheLineIterator::Partition() const
{
    return m_type == Type::Floating ? KeyPartition::Floating : KeyPartition::SoftPin;
}

BoxedKey CacheLineIterator::GetRangeMinKey() const
{
    return BoxedKey::FromBoxed(Tuple::Make(Partition(), TupleElementMin));
}

void CacheLineIterator::MoveFirst()
{
    m_nextKey = m_startKey;
    m_hasMore = true;
    SetNextIterator();
    m_batch->MoveFirst();
}

void CacheLineIterator::MoveNext()
{
    m_batch->MoveNext();
    if (!m_batch->IsValid() && m_hasMore)
        SetNextIterator();
}

void CacheLineIterator::SetNextIterator()
{
    BoxedKey end = BoxedKey::FromBoxed(Tuple::Make(Partition(), m_timeLimit, TupleElementMax));
    if (end < m_nextKey)
    {
        m_hasMore = false;
        m_batch = StageIterator::CreateEmpty();
        return;
    }
    StageQuery query(BoxedRange(m_nextKey, std::move(end)));
    query.limit = QueryLimit();
    std::unique_ptr<StageIterator> source = m_accessor->GetIterator(query);
    SetAndCopyIterator(source.get());
}

void CacheLineIterator::SetAndCopyIterator(StageIterator* source)
{
    uint32_t count = 0;
    auto producer = [this, source, &count]() -> BoxedKeyValue
    {
        if (source->IsValid() && CacheSpace::KeyHelper::GetTimeFromIndexKey(source->GetKey()) <= m_timeLimit)
        {
            if (++count <= m_batchSize)
            {
                BoxedKeyValue pair = BoxedKeyValue::FromBoxed(source->GetKey(), source->GetValue());
                source->MoveNext();
                return pair;
            }
            m_nextKey = BoxedKey::FromBoxed(source->GetKey());
            return BoxedKeyValue();
        }
        m_hasMore = false;
        return BoxedKeyValue();
    };
    m_batch = std::make_unique<StagePersistentIterator>(producer, nullptr);
}
