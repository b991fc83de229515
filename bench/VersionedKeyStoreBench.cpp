// The versioned key store's hot paths beside the same work on the checksummed store it sits on:
//
//   BM_VersionedCommit       a commit of 100 puts that replace the keys' previous versions
//   BM_VersionedCommit_Raw   CommitWrites of the same records: the previous state and index records
//                            deleted, the new ones put, in one batch (the previous versions known)
//   BM_FetchUpdates          the fetch of every update of a store of 100k index records
//   BM_FetchUpdates_Raw      a scan of the index with a point read of each state record, copied

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchSupport.h"
#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/MemKeyStore/MemKeyStore.h"
#include "KeyStore/V3/ConsistentKeyStore/ConsistentKeyStore.h"
#include "KeyStore/V3/VersionedKeyStore/KeySpace.h"
#include "KeyStore/V3/VersionedKeyStore/VersionedKeyStore.h"

namespace
{
using namespace V3;

std::shared_ptr<ConsistentKeyStore> NewConsistent()
{
    Node::PersistedNodeInfo node;
    node.version = ExecutableVersion::SemVer(1, 25, 0);
    auto mem = std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>());
    return std::make_shared<ConsistentKeyStore>(
        ConsistentKeyStoreParams(0, mem, true, node, [](KeyStoreCorruptionError, const std::string&) {}));
}

std::unique_ptr<VersionedKeyStore> NewVersioned(const std::shared_ptr<ConsistentKeyStore>& inner, NodeId node)
{
    VersionedKeyStoreParams params;
    params.store = inner;
    params.nodeId = node;
    return std::make_unique<VersionedKeyStore>(params);
}

std::vector<Tuple> Keys(size_t count, const char* prefix)
{
    std::vector<Tuple> keys;
    for (size_t i = 0; i < count; ++i)
        keys.push_back(Tuple::Make(std::string(prefix) + std::to_string(100000 + i), uint32_t{7}));
    return keys;
}

const Tuple VALUE = Tuple::Make(std::string(64, 'v'), uint64_t{42});

void BM_VersionedCommit(benchmark::State& state)
{
    auto inner = NewConsistent();
    auto store = NewVersioned(inner, 1);
    const std::vector<Tuple> keys = Keys(100, "k");
    for (auto _ : state)
    {
        auto batch = store->CreateWriteBatch();
        for (const Tuple& key : keys)
            batch->Put(key, VALUE);
        store->Commit(batch);
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}
BENCHMARK(BM_VersionedCommit)->Unit(benchmark::kMicrosecond);

void BM_VersionedCommit_Raw(benchmark::State& state)
{
    auto inner = NewConsistent();
    const std::vector<Tuple> keys = Keys(100, "k");
    const char live = 1;
    uint64_t counter = 0;
    std::vector<Tuple> previous(keys.size());
    for (auto _ : state)
    {
        const Version version(1, ++counter);
        auto batch = inner->CreateWriteBatch();
        for (size_t i = 0; i < keys.size(); ++i)
        {
            const Version creation(1, 1);
            if (!previous[i].IsEmpty())
            {
                batch->Delete(previous[i].ToMemRange(), VALUE.ToMemRange());
                batch->Delete(KeySpace::ToVersionKey(previous[i]).ToMemRange(), MemRange(&live, 1));
            }
            Tuple stateKey = KeySpaceState::Create(1, keys[i], version, creation);
            batch->Put(stateKey.ToMemRange(), VALUE.ToMemRange(), std::nullopt);
            batch->Put(KeySpaceVersion::Create(keys[i], version, creation).ToMemRange(), MemRange(&live, 1),
                       std::nullopt);
            previous[i] = std::move(stateKey);
        }
        inner->CommitWrites(batch);
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}
BENCHMARK(BM_VersionedCommit_Raw)->Unit(benchmark::kMicrosecond);

struct FetchData
{
    std::shared_ptr<ConsistentKeyStore> inner;
    std::unique_ptr<VersionedKeyStore> store;
    size_t records = 0;
};

FetchData& Fetch()
{
    static FetchData data = []
    {
        FetchData d;
        d.inner = NewConsistent();
        d.store = NewVersioned(d.inner, 1);
        const size_t total = Bench::Scaled(100000, 2000);
        const std::vector<Tuple> keys = Keys(total, "f");
        for (size_t i = 0; i < total; i += 100)
        {
            auto batch = d.store->CreateWriteBatch();
            for (size_t j = i; j < i + 100 && j < total; ++j)
                batch->Put(keys[j], VALUE);
            d.store->Commit(batch);
        }
        d.records = total;
        return d;
    }();
    return data;
}

void BM_FetchUpdates(benchmark::State& state)
{
    FetchData& data = Fetch();
    size_t got = 0;
    for (auto _ : state)
    {
        VersionVector from;
        VersionVector to;
        VersionVector retention;
        auto updates = data.store->FetchUpdates(&from, &to, 0, &retention, FetchUpdatesOptions{});
        got = 0;
        for (; updates->IsValid(); updates->MoveNext())
            ++got;
    }
    if (got != data.records)
        state.SkipWithError("not every record was fetched");
    state.SetItemsProcessed(state.iterations() * data.records);
}
BENCHMARK(BM_FetchUpdates)->Unit(benchmark::kMillisecond);

void BM_FetchUpdates_Raw(benchmark::State& state)
{
    FetchData& data = Fetch();
    size_t got = 0;
    for (auto _ : state)
    {
        std::vector<std::pair<Tuple, Tuple>> copied;
        MutableBuffer value;
        for (auto it = data.inner->GetIterator(KeySpaceVersion::MakeWholeRange()); it->IsValid(); it->MoveNext())
        {
            const ConstTuple index(it->GetKey());
            Tuple stateKey = KeySpaceVersion::ToStateKey(index, static_cast<uint8_t>(it->GetValue().Data()[0]));
            const MemRange bytes = data.inner->Get(stateKey.ToMemRange(), &value);
            copied.emplace_back(std::move(stateKey), Tuple(ConstTuple(bytes)));
        }
        got = copied.size();
        benchmark::DoNotOptimize(copied.data());
    }
    if (got != data.records)
        state.SkipWithError("not every record was read");
    state.SetItemsProcessed(state.iterations() * data.records);
}
BENCHMARK(BM_FetchUpdates_Raw)->Unit(benchmark::kMillisecond);
} // namespace
