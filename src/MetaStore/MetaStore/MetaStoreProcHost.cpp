#include "MetaStore/MetaStore/MetaStoreProcHost.h"

#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/Common/WrappedIteratorBase.h"
#include "MetaStore/MetaStore/VersionSpace.h"

ConstBoxedKey StageIteratorAdapter::GetKey() const
{
    if (!m_keySet)
    {
        m_key = BoxedKey::FromUnboxed(KeyPartition::App, m_source->GetKey());
        m_keySet = true;
    }
    return m_key.View();
}

ConstBoxedValue StageIteratorAdapter::GetValue() const
{
    if (!m_valueSet)
    {
        m_value = BoxedValue::FromUnboxed(m_source->GetValue(), nullptr);
        m_valueSet = true;
    }
    return m_value.View();
}

void StageIteratorAdapter::MoveFirst()
{
    if (m_source)
        m_source->MoveFirst();
    m_keySet = false;
    m_valueSet = false;
}

void StageIteratorAdapter::MoveNext()
{
    if (m_source)
        m_source->MoveNext();
    m_keySet = false;
    m_valueSet = false;
}

void StageIteratorUnwrapper::Init(TupleIterator* source)
{
    m_adapter.reset();
    m_target = nullptr;
    if (auto* wrapper = dynamic_cast<WrappedIteratorBase<StageIterator>*>(source))
    {
        StageIterator* base = wrapper->GetBaseIterator();
        while (base)
        {
            auto* deeper = dynamic_cast<WrappedIteratorBase<StageIterator>*>(base);
            if (!deeper)
                break;
            base = deeper->GetBaseIterator();
        }
        m_target = base;
    }
    if (!m_target)
    {
        m_adapter = std::make_unique<StageIteratorAdapter>(source);
        m_target = m_adapter.get();
    }
}

ProcDataResultStatus MetaStoreProcHost::AddDataResult(const TupleRange& range, const ConstTuple& startKey,
                                                      TupleIterator* source, bool limited, bool force)
{
    BoxedRange boxedRange = BoxedRange::MakeAppRange(range);
    BoxedKey boxedStart = BoxedKey::FromUnboxed(KeyPartition::App, startKey);
    auto unwrapper = std::make_unique<StageIteratorUnwrapper>();
    unwrapper->Init(source);
    VersionSpace::StageFetchIterator fetch(std::move(unwrapper), m_params.fetchVersion);
    StageDataResultStatus status =
        m_params.stageContext->AddDataResult(std::move(boxedRange), std::move(boxedStart), &fetch, limited, force);
    ProcDataResultStatus answer;
    answer.isTruncated = status.isTruncated;
    if (!status.nextKey.IsBadValue())
        answer.nextKey = Tuple(status.nextKey.Unboxed());
    return answer;
}
