#pragma once
// The facades of a key-store actor: each serves the TupleKeyStore interface locally, turns every
// operation into a typed method call on an actor that serves TupleKeyStore (for example the actor owning
// a volmark's metadata store), and hands back the actor's answer or rethrows its exception. They keep no
// mutable state, so several coroutines or threads may share one.
//
//   AwaitingTupleKeyStore          suspends the calling coroutine (ResumableActor::Await on the awaiter,
//                                  or on the actor running the caller when there is none)
//   AwaitingSnapshotTupleKeyStore  the same, every range query pointed at one snapshot id
//   BlockingTupleKeyStore          blocks the calling thread (ExternCall): threads outside the runtime only
//   SmartAwaitTupleKeyStore        decides per call (SmartAwait): suspends inside a resumable actor,
//                                  blocks elsewhere
//
// The last two also forward stored-procedure calls (MetaStoreBase::InvokeProc).

#include <memory>

#include "Actors/ActorRefBase.h"
#include "Actors/MessagePriority.h"
#include "KeyStore/Common/TupleKeyStore.h"

class ResumableActor;

class AwaitingTupleKeyStore : public TupleKeyStore
{
public:
    AwaitingTupleKeyStore(std::shared_ptr<ActorRefBase> target, const ResumableActor* awaiter = nullptr,
                          MessagePriority priority = MessagePriority::Normal)
        : m_target(std::move(target)), m_awaiter(awaiter), m_priority(priority)
    {
    }

    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override;
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override;
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override;
    void Flush() override;

protected:
    // The awaiter, or the resumable actor running the calling coroutine (InternalErrorException
    // "Async/Await call outside the context of a resumable actor." when there is none).
    const ResumableActor& Awaiter() const;

    std::shared_ptr<ActorRefBase> m_target;
    const ResumableActor* m_awaiter;
    MessagePriority m_priority;
};
