#include "ClientStack.h"

#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/Common/StageKeyRangeData.h"
#include "MetaStore/Common/StagePersistentIterator.h"
#include "MetaStore/MetaStore/MetaStoreVersion.h"

namespace MetaStoreTest
{
void FakeSynchronizer::Create()
{
    MetaStoreStage::Create();
    m_accessorBelow = FindBelow<StageAccessor>();
    m_updaterBelow = FindBelow<MetaStoreUpdater>();
}

std::unique_ptr<StageIterator> FakeSynchronizer::GetIterator(const StageQuery& query)
{
    return m_accessorBelow->GetIterator(query);
}

std::unique_ptr<StageReverseIterator> FakeSynchronizer::GetReverseIterator(const StageQuery& query)
{
    return m_accessorBelow->GetReverseIterator(query);
}

FetchResult FakeSynchronizer::FetchData(const FetchQuery& query)
{
    auto below = m_accessorBelow->GetIterator(query);
    FetchResult result;
    result.data = std::make_unique<StageKeyRangeData>(
        query.range, std::make_unique<StagePersistentIterator>(below.get(), query.limit), Tuple());
    return result;
}

void FakeSynchronizer::ApplyRemote(MetaStoreUpdates&& updates)
{
    auto* top = FindFromTop<MetaStoreUpdater>();
    const MetaStoreUpdatesList list{&updates};
    top->PrepareUpdates(list);
    top->CommitUpdates(list);
}

ApplyDataResult FakeSynchronizer::ApplyData(StageKeyRangeData* data, const StageStoreTime& time)
{
    ApplyRemote(StageKeyRangeDataUtils::MakeRemoteRangeDataUpdates(*data));
    return ApplyDataResult{time, false};
}

StageProcResult FakeSynchronizer::InvokeStageProc(const ProcParams& params)
{
    return FindBelow<StageStoredProc>()->InvokeProc(params, 0);
}

bool FakeSynchronizer::ExecuteAndScheduleGC(uint64_t maxKeys)
{
    MetaStoreUpdates collected(MetaStoreUpdates::Local);
    for (auto it = m_accessorBelow->GetIterator(StageQuery(BoxedRange::MakeEntireDataRange<KeyPartitionHash>()));
         it->IsValid() && collected.GetCount() < maxKeys; it->MoveNext())
    {
        ++m_gc.processedKeys;
        for (const StageGCFilter& filter : m_filters)
        {
            if (filter(it->GetKey(), it->GetValue()))
            {
                collected.AddDelete(BoxedKey::FromBoxed(it->GetKey()));
                break;
            }
        }
    }
    m_gc.collectedKeys += collected.GetCount();
    ++m_gc.commits;
    const MetaStoreUpdatesList list{&collected};
    m_updaterBelow->PrepareUpdates(list);
    m_updaterBelow->CommitUpdates(list);
    return true;
}

void FakeCache::Create()
{
    MetaStoreStage::Create();
    m_accessorBelow = FindBelow<StageAccessor>();
    m_updaterBelow = FindBelow<MetaStoreUpdater>();
}

void FakeCache::UpdateRanges(const RangeUpdates& ranges, MetaStoreUpdates* updates)
{
    for (const RangeUpdate& range : ranges)
    {
        BoxedKey key = BoxedKey::FromUnboxed(KeyPartition::CacheRange, range.range.Begin().Boxed());
        if (range.operation == KeyStoreOperation::Put)
            updates->AddPut(std::move(key), BoxedValue::FromUnboxed(range.range.End().Boxed(), nullptr));
        else
            updates->AddDelete(std::move(key));
    }
}

void FakeCache::PinRange(const RangeUpdate& range, MetaStoreUpdates* updates, MetaStorePinType)
{
    ++pins;
    updates->AddPut(BoxedKey::FromUnboxed(KeyPartition::HardPin, range.range.Begin().Boxed()),
                    BoxedValue::FromUnboxed(range.range.End().Boxed(), nullptr));
}

void FakeCache::UnpinRange(const RangeUpdate& range, MetaStoreUpdates* updates)
{
    if (pins)
        --pins;
    updates->AddDelete(BoxedKey::FromUnboxed(KeyPartition::HardPin, range.range.Begin().Boxed()));
}

ClientStack::ClientStack(std::shared_ptr<KeyStore> store, NodeId node, bool startEmpty,
                         ExecutableVersion::SemVer version, std::shared_ptr<Settings> settings)
    : keyStore(std::move(store))
{
    MetaStoreHashParams hash;
    hash.startEmpty = startEmpty;
    hash.nodeInfo.version = version;
    hash.corruptionHandler = [reports = reports](KeyStoreCorruptionError error, const std::string& text) {
        reports->push_back(CorruptionReport{error, text});
    };
    ClientMetaStoreParams params(keyStore, node, std::move(settings), hash, ClientSynchronizerParams(), false);
    TestBuilder builder(params);
    this->store = std::make_unique<MetaStore>(params.metaStoreParams);
    BuildClientMetaStoreStack(this->store.get(), params, &builder);
    this->store->Init();
    cache = builder.cache;
    sync = builder.sync;
}

MetaStoreHash& ClientStack::Hash() const
{
    return *store->FindRole<MetaStoreHash>();
}

MetaStoreVersion& ClientStack::VersionStage() const
{
    return *store->FindRole<MetaStoreVersion>();
}

MetaStoreIndexBuilder RecordIndex()
{
    MetaStoreIndexBuilder index;
    index.filter = [](const ConstTuple& key)
    {
        return key.ElementCount() >= 1 && key.Get(0).GetType() == TupleElementType::String &&
               key.Get(0).TextAsString() == "idx";
    };
    index.maker = [](const ConstKeyValue& record) -> KeyValue
    {
        if (record.key.ElementCount() != 2 || record.key.Get(0).GetType() != TupleElementType::String ||
            record.key.Get(0).TextAsString() != "rec" || record.value.ElementCount() < 1)
            return KeyValue();
        return KeyValue(Tuple::Make(std::string("idx")).Combine(record.value.Get(0)).Combine(record.key.Get(1)),
                        Tuple::Make(record.key.Get(1)));
    };
    return index;
}
} // namespace MetaStoreTest
