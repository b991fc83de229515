#include "MetaStore/MetaStore/MetaStoreCommon.h"

#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/Common/StagePersistentIterator.h"
#include "MetaStore/MetaStore/UnboxedTupleIteratorAdapter.h"

namespace MetaStoreCommon
{
void Init(TupleKeyStore* store, const std::deque<std::shared_ptr<MetaStoreStage>>& stages, Settings* settings)
{
    for (size_t i = 0; i < stages.size(); ++i)
    {
        MetaStoreStage* previous = i > 0 ? stages[i - 1].get() : nullptr;
        MetaStoreStage* next = i + 1 < stages.size() ? stages[i + 1].get() : nullptr;
        stages[i]->SetupEnvironment(store, previous, next, settings);
    }
}

std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query, StageAccessor* accessor)
{
    const StageQuery stageQuery(query);
    return std::make_unique<UnboxedTupleIteratorAdapter>(accessor->GetIterator(stageQuery));
}

StageRequestBuilder WrapRequestBuilder(MetaStoreRequestBuilder builder)
{
    return [builder = std::move(builder)](const std::vector<BoxedRange>& ranges,
                                          uint32_t flags) -> FetchRequest<BoxedRange>
    {
        if (ranges.empty() || ranges.front().Begin().GetKeySpace() != KeyPartition::App)
            return std::monostate();
        std::vector<TupleRange> unboxed;
        unboxed.reserve(ranges.size());
        for (const BoxedRange& range : ranges)
            unboxed.push_back(range.MakeUnboxed());
        FetchRequest<TupleRange> answer = builder(unboxed, flags);
        if (auto* range = std::get_if<TupleRange>(&answer))
            return BoxedRange::MakeAppRange(*range);
        if (auto* call = std::get_if<FetchProcedureCall>(&answer))
            return std::move(*call);
        return std::monostate();
    };
}

StageIndexBuilder CreateStageIndexBuilder(const MetaStoreIndexBuilder& builder)
{
    StageIndexBuilder stage;
    stage.filter = [filter = builder.filter, maker = builder.maker](const ConstBoxedKey& key)
    { return key.GetKeySpace() == KeyPartition::App && filter(key.Unboxed()); };
    stage.maker = [filter = builder.filter, maker = builder.maker](const ConstBoxedKey& key,
                                                                   const ConstBoxedValue& value) -> BoxedKeyValue
    {
        if (key.GetKeySpace() != KeyPartition::App || value.GetKeyState() == ConstBoxedValue::DELETED)
            return BoxedKeyValue();
        const KeyValue entry = maker(ConstKeyValue{key.Unboxed(), value.Unboxed()});
        if (entry.key.IsEmpty())
            return BoxedKeyValue();
        return BoxedKeyValue(BoxedKey::FromUnboxed(KeyPartition::App, entry.key),
                             BoxedValue::FromUnboxed(entry.value, &value));
    };
    return stage;
}

MetaStoreProcResult UnboxProcResult(StageProcResult&& result)
{
    MetaStoreProcResult unboxed;
    unboxed.result = std::move(result.result);
    unboxed.cursor = std::move(result.cursor);
    unboxed.storeTime = result.storeTime;
    unboxed.data.reserve(result.data.size());
    for (StageKeyRangeData& range : result.data)
    {
        MetaStoreKeyRangeData data;
        data.range = range.GetDataRange().MakeUnboxed();
        std::unique_ptr<StageBidirectionalIterator> copy;
        if (range.GetData())
            copy = std::make_unique<StagePersistentIterator>(range.GetData(), std::unique_ptr<IteratorLimiterBase>());
        else
            copy = std::make_unique<StageNullIterator>();
        data.data = std::make_unique<UnboxedTupleBidirectionalIteratorAdapter>(std::move(copy));
        data.cursor = range.GetCursor();
        unboxed.data.push_back(std::move(data));
    }
    return unboxed;
}
} // namespace MetaStoreCommon
