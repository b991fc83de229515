#include "MetaStore/Common/StageIterator.h"

#include "Common/Exception/CommonExceptions.h"
#include "MetaStore/Common/StagePersistentIterator.h"

std::unique_ptr<StageIterator> StageIterator::CreateEmpty()
{
    return std::make_unique<StageNullIterator>();
}

std::unique_ptr<StageReverseIterator> StageReverseIterator::CreateEmpty()
{
    return std::make_unique<StageNullIterator>();
}

ConstBoxedKey StageNullIterator::GetKey() const
{
    VELOR_THROW(InvalidStateException("The current state is not valid for this operation."));
}

ConstBoxedValue StageNullIterator::GetValue() const
{
    VELOR_THROW(InvalidStateException("The current state is not valid for this operation."));
}

// ---- StagePersistentIterator

StagePersistentIterator::StagePersistentIterator(StageIterator* source, std::unique_ptr<IteratorLimiterBase> limiter)
    : m_limiter(std::move(limiter))
{
    CopyFrom(source);
}

StagePersistentIterator::StagePersistentIterator(StageIterator* source, const QueryLimit& limit)
    : m_limiter(std::make_unique<IteratorLimiter>(limit))
{
    CopyFrom(source);
}

StagePersistentIterator::StagePersistentIterator(const Generator& generator,
                                                 std::unique_ptr<IteratorLimiterBase> limiter)
    : m_limiter(std::move(limiter))
{
    Fill(generator);
}

void StagePersistentIterator::CopyFrom(StageIterator* source)
{
    m_offline = source->IsOffline();
    m_snapshotId = source->GetSnapshotId();
    source->MoveFirst();
    Fill(
        [source]
        {
            if (!source->IsValid())
                return BoxedKeyValue();
            BoxedKeyValue pair = BoxedKeyValue::FromBoxed(source->GetKey(), source->GetValue());
            source->MoveNext();
            return pair;
        });
    if (source->IsTruncated())
        m_truncated = true;
}

void StagePersistentIterator::Fill(const Generator& generator)
{
    m_truncated = false;
    for (BoxedKeyValue pair = generator(); !pair.key.IsEmpty(); pair = generator())
    {
        if (m_limiter && !m_limiter->ProceedWithNextKey(pair))
        {
            m_truncated = true;
            break;
        }
        AddElement(std::move(pair));
    }
    m_position = 0;
}

void StagePersistentIterator::AddElement(BoxedKeyValue&& pair)
{
    m_totalSize += pair.GetBoxedSize();
    m_entries.push_back(std::move(pair));
}
