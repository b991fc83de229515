// The metadata store actor's iterator copy beside reading the same store in place.
//
//   BM_MetaStoreActorGetIterator   GetIterator of 1000 entries asked of the actor (one call message from
//                                  an outside thread; the actor copies the entries into an owned iterator),
//                                  then a walk over the copy; _Raw: the store's own iterator walked in
//                                  place over the same entries, on the calling thread

#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "Actors/ActorSystem.h"
#include "Actors/ExternCall.h"
#include "BenchSupport.h"
#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/MemKeyStore/MemKeyStore.h"
#include "MetaStore/MetaStore/ClientMetaStoreVersion.h"
#include "MetaStore/MetaStore/MetaStore.h"
#include "MetaStore/MetaStore/MetaStoreActor.h"
#include "MetaStore/MetaStore/MetaStoreAdapter.h"
#include "MetaStore/MetaStore/MetaStoreIndex.h"

namespace
{
constexpr size_t ENTRIES = 1000;

// Takes the notifier and listener the actor hands over; the synchronizer stage does this in the client
// stack. Below it: client version (the actor's conflict provider), index, adapter.
class ListenerStage : public MetaStoreStage, public MetaStoreNotifierClient, public StaleMetaListenerClient
{
public:
    explicit ListenerStage(const Logger* parent) : MetaStoreStage(parent, "Listener", false) {}
    void SetNotifier(MetaStoreNotifierBase*) override {}
    void SetExternalMetaListener(MetaStoreStaleNotifications*) override {}
};

std::unique_ptr<MetaStore> LoadedStore()
{
    static Logger logger("MetaStore");
    auto keyStore = std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>());
    MetaStoreParams params;
    params.keyStore = keyStore;
    auto store = std::make_unique<MetaStore>(params);
    store->RegisterStage(std::make_shared<MetaStoreAdapter>(&logger, keyStore, false));
    store->RegisterStage(std::make_shared<MetaStoreIndex>(&logger));
    store->RegisterStage(std::make_shared<ClientMetaStoreVersion>(&logger, NodeId(5)));
    store->RegisterStage(std::make_shared<ListenerStage>(&logger));
    store->Init();
    store->Open();
    auto batch = store->CreateWriteBatch();
    for (size_t i = 0; i < ENTRIES; ++i)
        batch->Put(Tuple::Make(std::string("key") + std::to_string(100000 + i)), Tuple::Make(std::string(64, 'v')));
    store->Commit(batch);
    return store;
}

KeyRangeQuery All()
{
    return KeyRangeQuery(TupleRange::EntireRange, KeyRangeQuery::LIVE_SNAPSHOT, QueryLimit());
}

void BM_MetaStoreActorGetIterator(benchmark::State& state)
{
    ActorSystem system;
    auto actor = system.CreateActorOf("GlobalKeystore", [] { return new MetaStoreActor(LoadedStore(), nullptr); });
    const KeyRangeQuery all = All();
    size_t bytes = 0;
    for (auto _ : state)
    {
        auto it = ExternCall(MessagePriority::Normal, actor, &TupleKeyStore::GetIterator, all);
        for (; it->IsValid(); it->MoveNext())
            bytes += it->GetKey().Size() + it->GetValue().Size();
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["bytes_per_iter"] =
        benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * ENTRIES);
    system.StopActor(actor, 30);
}
BENCHMARK(BM_MetaStoreActorGetIterator)->Unit(benchmark::kMicrosecond);

void BM_MetaStoreActorGetIterator_Raw(benchmark::State& state)
{
    auto store = LoadedStore();
    const KeyRangeQuery all = All();
    size_t bytes = 0;
    for (auto _ : state)
    {
        auto it = store->GetIterator(all);
        for (; it->IsValid(); it->MoveNext())
            bytes += it->GetKey().Size() + it->GetValue().Size();
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["bytes_per_iter"] =
        benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * ENTRIES);
    store->Close();
}
BENCHMARK(BM_MetaStoreActorGetIterator_Raw)->Unit(benchmark::kMicrosecond);
} // namespace
