#pragma once
// Test actors: one that runs test code on its coroutine, and one that serves TupleKeyStore (over an
// in-memory tuple store) and stored procedures, recording what reached it.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Actors/ActorSystem.h"
#include "Actors/CallableActor.h"
#include "Actors/ExternCall.h"
#include "KeyStore/Common/TupleKeyStore.h"
#include "KeyStore/MemKeyStore/TupleMemKeyStore.h"
#include "MetaStore/MetaStoreBase.h"

class CodeRunnerBase
{
public:
    virtual ~CodeRunnerBase() = default;
    virtual void Run(std::function<void()> code) = 0;
};

class CodeRunnerActor : public CallableActor<CodeRunnerBase>
{
public:
    void Run(std::function<void()> code) override { code(); }
};

// Runs `code` on `actor`'s coroutine and waits (from a test thread); rethrows what the code threw.
inline void RunInActor(const std::shared_ptr<ActorRefBase>& actor, std::function<void()> code)
{
    ExternCall(MessagePriority::Normal, actor, &CodeRunnerBase::Run, std::move(code));
}

class TupleStoreActor : public CallableActor<TupleKeyStore, MetaStoreBase>
{
public:
    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override { return store.CreateWriteBatch(); }
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override { store.Commit(std::move(batch)); }
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override
    {
        std::lock_guard guard(mutex);
        queries.push_back(query);
        return store.GetIterator(query);
    }
    void Flush() override { ++flushes; }
    MetaStoreProcResult InvokeProc(ProcParams params) override
    {
        return MetaStoreProcResult{Tuple::Combine(Tuple::Make(params.name), params.first), {}, {}, {}};
    }

    TupleMemKeyStore store;
    mutable std::mutex mutex;
    mutable std::vector<KeyRangeQuery> queries;
    std::atomic<int> flushes{0};
};

// The process-wide actor system of the key store tests.
inline ActorSystem& TestActorSystem()
{
    static ActorSystem system;
    return system;
}

inline std::shared_ptr<ActorRefBase> TestRunner()
{
    static std::shared_ptr<ActorRefBase> runner =
        TestActorSystem().CreateActorOf("KeyStoreTestRunner", [] { return new CodeRunnerActor(); });
    return runner;
}
