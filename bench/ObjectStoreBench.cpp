// Object store hot paths beside their reference.
//
//   BM_SchedulerPut      64 PutObjects in flight from one actor, through the scheduler (its window,
//                        rate budget, retry wrapper, latency observer and statistics) to the in-memory
//                        store; one iteration is one batch of 64
//   BM_SchedulerPut_Raw  the same 64 puts from the same actor straight to the in-memory store
//
// Both store the same bytes under the same 64 keys (the store copies each payload once), so the gap is
// what the scheduler adds per call.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Actors/ActorSystem.h"
#include "Actors/CallableActor.h"
#include "Actors/ExternCall.h"
#include "BenchSupport.h"
#include "ObjectStore/Interfaces/ErrorRetryPolicy.h"
#include "ObjectStore/MemObjectStore/MemObjectStore.h"
#include "ObjectStore/ObjectStoreScheduler/ObjectStoreScheduler.h"

namespace
{
constexpr int IN_FLIGHT = 64;

class PutDriverBase
{
public:
    virtual ~PutDriverBase() = default;
    // Sends IN_FLIGHT puts of `payload` to `target` at once and waits for all of them.
    virtual void PutBatch(std::shared_ptr<ActorRefBase> target, const std::string* payload) = 0;
};

class PutDriver : public CallableActor<PutDriverBase>
{
public:
    void PutBatch(std::shared_ptr<ActorRefBase> target, const std::string* payload) override
    {
        std::vector<std::shared_ptr<FutureMessage>> futures;
        futures.reserve(IN_FLIGHT);
        for (int i = 0; i < IN_FLIGHT; ++i)
            futures.push_back(Async(MessagePriority::Normal, target, &ObjectStore::PutObject, std::string("bucket"),
                                    m_keys[i], MemRange(payload->data(), payload->size()),
                                    ObjectStoreRetryStrategy::RetryUntilTimeout));
        AwaitAll(futures.begin(), futures.end());
        for (const auto& future : futures)
            if (future->HasError())
                std::rethrow_exception(future->GetError());
    }

private:
    std::vector<std::string> m_keys = []
    {
        std::vector<std::string> keys;
        for (int i = 0; i < IN_FLIGHT; ++i)
            keys.push_back("object-" + std::to_string(i));
        return keys;
    }();
};

struct SchedulerBenchSystem
{
    ActorSystem system;
    std::shared_ptr<ActorRefBase> memory;
    std::shared_ptr<ActorRefBase> scheduler;
    std::shared_ptr<ActorRefBase> driver;

    SchedulerBenchSystem()
    {
        memory = system.CreateActorOf("BenchMemoryStore", [] { return new MemObjectStore("bucket"); });
        // No configuration manager: the section's defaults (64 connections each way, unlimited rates).
        scheduler = system.CreateActorOf("ObjectScheduler",
                                         [this]
                                         {
                                             return new ObjectStoreScheduler(
                                                 "bucket", "", memory, nullptr, 1024 * 1024 + 1024, nullptr,
                                                 std::make_shared<ObjectStore::RetryOnlyRetriableErrors>(),
                                                 std::chrono::milliseconds(5000), 1);
                                         });
        driver = system.CreateActorOf("BenchPutDriver", [] { return new PutDriver(); });
    }
};

SchedulerBenchSystem& Shared()
{
    static SchedulerBenchSystem* shared = []
    {
        auto* created = new SchedulerBenchSystem();
        Bench::AtEnd(
            [created]
            {
                created->system.Destroy(60);
                delete created;
            });
        return created;
    }();
    return *shared;
}

void RunPuts(benchmark::State& state, bool throughScheduler)
{
    SchedulerBenchSystem& shared = Shared();
    const std::string payload(static_cast<size_t>(state.range(0)), 'p');
    const std::shared_ptr<ActorRefBase> target = throughScheduler ? shared.scheduler : shared.memory;
    for (auto _ : state)
        ExternCall(MessagePriority::Normal, shared.driver, &PutDriverBase::PutBatch, target, &payload);
    state.SetBytesProcessed(state.iterations() * IN_FLIGHT * state.range(0));
    state.SetItemsProcessed(state.iterations() * IN_FLIGHT);
}

void BM_SchedulerPut(benchmark::State& state)
{
    RunPuts(state, true);
}

void BM_SchedulerPut_Raw(benchmark::State& state)
{
    RunPuts(state, false);
}

} // namespace

BENCHMARK(BM_SchedulerPut)->Arg(16 * 1024)->Arg(1024 * 1024)->UseRealTime();
BENCHMARK(BM_SchedulerPut_Raw)->Arg(16 * 1024)->Arg(1024 * 1024)->UseRealTime();
