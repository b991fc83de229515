#include "MetaStore/MetaStore/MetaStoreWriteBatch.h"

#include "Common/Logger/Logging.h"
#include "Common/Utils/Singleton.h"
#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/MetaStore/PartialValue.h"

void MetaStoreWriteBatch::Put(const ConstTuple& key, const ConstTuple& value)
{
    BoxedKeyValue pair = BoxedKeyValue::FromUnboxed(KeyPartition::App, key, value, nullptr);
    if (PartialValue::HasMarkers(value))
    {
        if (const MetaStoreUpdate* earlier = m_updates.Find(pair.key))
        {
            const Tuple merged = earlier->IsPut() ? PartialValue::Compose(earlier->value.Unboxed(), value)
                                                  : PartialValue::Materialize(ConstTuple(), value);
            pair.value = BoxedValue::FromUnboxed(merged, nullptr);
        }
    }
    m_updates.AddPut(std::move(pair));
}

void MetaStoreWriteBatch::Delete(const ConstTuple& key)
{
    m_updates.AddDelete(BoxedKeyValue::FromUnboxed(KeyPartition::App, key, ConstTuple(), nullptr));
}

void MetaStoreWriteBatch::Visit(const Visitor&)
{
    VELOR_THROW(NotImplementedException("This operation is not implemented."));
}

void MetaStoreWriteBatch::PutRange(const TupleRange& range)
{
    m_rangeUpdates.push_back(RangeUpdate{KeyStoreOperation::Put, BoxedRange::MakeAppRange(range)});
}

void MetaStoreWriteBatch::DeleteRange(const TupleRange& range)
{
    m_rangeUpdates.push_back(RangeUpdate{KeyStoreOperation::Delete, BoxedRange::MakeAppRange(range)});
}

void MetaStoreWriteBatch::PrepareToCommit()
{
    if (m_committed)
        LogCommitError();
    m_committed = true;
}

void MetaStoreWriteBatch::SwapUpdates(MetaStoreUpdates* updates)
{
    std::swap(m_updates, *updates);
}

void MetaStoreWriteBatch::SwapRangeUpdates(RangeUpdates* ranges)
{
    std::swap(m_rangeUpdates, *ranges);
}

void MetaStoreWriteBatch::LogCommitError() const
{
    const Logger& logger = Singleton<Logging>::Instance().GetRootLogger();
    LOG_WARNING(logger, "Received already committed write batch in the metastore!");
    if (!m_updates.IsEmpty())
    {
        const MetaStoreUpdate& first = *m_updates.begin();
        LOG_WARNING(logger, "First KeyValue in already committed write batch: ", first.key.ToPrettyString(), " -> ",
                    first.value.ToPrettyString());
    }
}
