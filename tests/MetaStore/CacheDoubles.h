#pragma once
// Peers of the metadata cache tests:
//
//   HubKeystore     the hub's store service ("RemoteKeystore") over a plain map of stored keys: a fetch
//                   answers the entries of its range, in parts of `partSize` entries when set (its cursor
//                   is the last key sent; the next part starts with that key again, so the parts' data
//                   ranges share a key); it
//                   journals "fetch <priority> <range>" and "proc <priority> <name>", can hold fetches
//                   until Release, and fail the next `failures` fetches
//   CacheSync       the synchronizer double over the real cache: applies fetched data as remote data and
//                   records their range with the cache (as the synchronizer does), hands the hub adapter
//                   down to the cache, tells which values are unsynchronised, and runs a hook after each
//                   apply
//   CacheTestBuilder  the client stack with the real cache and CacheSync (no snapshot stage)

#include <functional>
#include <map>
#include <set>
#include <string>

#include "ActorDoubles.h"
#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/Common/StagePersistentIterator.h"
#include "MetaStore/MetaStoreCache/MetaStoreCache.h"
#include "MetaStore/MetaStoreSynchronizer/MetaStoreDirtyData.h"

namespace MetaStoreTest
{
class HubControl
{
public:
    virtual ~HubControl() = default;
    virtual void Release(int count) = 0;
};

class HubKeystore : public CallableActor<SyncStore, HubControl>
{
public:
    struct Model
    {
        std::map<BoxedKey, BoxedValue> entries;
        size_t partSize = 0;
        bool hold = false;
        int failures = 0;
    };

    HubKeystore(Journal* journal, std::shared_ptr<Model> model) : m_journal(journal), m_model(std::move(model)) {}

    // The model's answer to one fetch (see the header for the parts).
    static FetchResult Answer(const Model& model, const FetchQuery& query)
    {
        BoxedKey begin = query.range.Begin();
        bool afterCursor = false;
        if (!query.cursor.IsEmpty())
        {
            begin = BoxedKey::FromBoxed(ConstTuple(query.cursor.Get(0).AsTuple()));
            afterCursor = true;
        }
        auto entries = std::make_shared<std::vector<BoxedKeyValue>>();
        bool more = false;
        BoxedKey last;
        // A continuation sends the cursor's entry again, so that its data range, which starts there, holds
        // it (remote data replace their range) and the parts' ranges share a key.
        const size_t limit = model.partSize + (afterCursor ? 1 : 0);
        for (auto it = model.entries.lower_bound(begin); it != model.entries.end() && !(query.range.End() < it->first);
             ++it)
        {
            if (model.partSize && entries->size() == limit)
            {
                more = true;
                break;
            }
            entries->push_back(BoxedKeyValue(BoxedKey(it->first), BoxedValue(it->second)));
            last = it->first;
        }
        size_t next = 0;
        auto data = std::make_unique<StagePersistentIterator>(
            [entries, next]() mutable
            { return next < entries->size() ? std::move((*entries)[next++]) : BoxedKeyValue(); },
            nullptr);
        FetchResult result;
        result.time.traceId = query.traceId;
        Tuple cursor;
        if (more)
            cursor = Tuple::Make<Tuple::Adaptive>(last.Boxed());
        result.data = std::make_unique<StageKeyRangeData>(query.range, std::move(data), cursor);
        if (more || afterCursor)
            result.data->SetDataRange(BoxedRange(begin, more ? last : query.range.End()));
        return result;
    }

    FetchResult FetchData(const FetchQuery& query) override
    {
        m_journal->Add("fetch " + std::to_string(static_cast<int>(GetCurrentPriority())) + " " +
                       query.range.ToString());
        if (m_model->hold)
        {
            while (m_releases == 0)
                m_released.Await();
            --m_releases;
        }
        if (m_model->failures > 0)
        {
            --m_model->failures;
            throw std::runtime_error("hub refused");
        }
        return Answer(*m_model, query);
    }
    ApplyDataResult ApplyData(StageKeyRangeData*, const StageStoreTime& time) override
    {
        return ApplyDataResult{time, false};
    }
    StageProcResult InvokeStageProc(const ProcParams& params) override
    {
        m_journal->Add("proc " + std::to_string(static_cast<int>(GetCurrentPriority())) + " " + params.name);
        StageProcResult result;
        result.result = Tuple::Make(params.name);
        return result;
    }
    void Release(int count) override
    {
        m_releases += count;
        m_released.NotifyAll();
    }

private:
    Journal* m_journal;
    std::shared_ptr<Model> m_model;
    int m_releases = 0;
    ConditionVariable m_released;
};

class CacheSync : public ActorSync, public MetaStoreDirtyData
{
public:
    using ActorSync::ActorSync;

    void SetSyncStoreAdapter(AwaitableSyncStoreAdapter* value) override
    {
        ActorSync::SetSyncStoreAdapter(value);
        if (auto* below = FindBelow<SyncStoreClient>())
            below->SetSyncStoreAdapter(value);
    }
    ApplyDataResult ApplyData(StageKeyRangeData* data, const StageStoreTime& time) override
    {
        MetaStoreUpdates updates = StageKeyRangeDataUtils::MakeRemoteRangeDataUpdates(*data);
        if (auto* ranges = FindFromTop<MetaStoreRangeUpdater>())
            ranges->UpdateRanges({RangeUpdate{KeyStoreOperation::Put, data->GetDataRange()}}, &updates);
        ApplyRemote(std::move(updates));
        ++applies;
        if (afterApply)
            afterApply();
        return ApplyDataResult{time, false};
    }
    bool IsValueDirty(const ConstBoxedValue& value) const override
    {
        return dirtyValues.count(value.Unboxed().ToPrettyString()) != 0;
    }
    bool HasDirtyData() const override { return !dirtyValues.empty(); }
    Version GetLastSyncTime() override { return Version(9, 1); }

    std::set<std::string> dirtyValues;
    std::function<void()> afterApply;
    int applies = 0;
};

class CacheTestBuilder : public JournalSyncBuilder<CacheSync>
{
public:
    using JournalSyncBuilder::JournalSyncBuilder;

    std::shared_ptr<MetaStoreStage> BuildCache(SyncStore* store, std::shared_ptr<Settings> settings,
                                               std::vector<BoxedRange> writeOnly) override
    {
        auto built = ClientMetaStoreBuilder::BuildCache(store, std::move(settings), std::move(writeOnly));
        cache = std::dynamic_pointer_cast<MetaStoreCache>(built);
        return built;
    }

    std::shared_ptr<MetaStoreCache> cache;
};
} // namespace MetaStoreTest
