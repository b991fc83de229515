#pragma once
// Facades that serve the TupleKeyStore interface locally and turn each operation into a typed method
// call on an actor that serves TupleKeyStore (for example the actor owning a volmark's metadata store),
// then hand back the actor's answer or rethrow its exception. They keep no mutable state.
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
#include "MetaStore/MetaStoreBase.h"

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

class AwaitingSnapshotTupleKeyStore : public AwaitingTupleKeyStore
{
public:
    AwaitingSnapshotTupleKeyStore(std::shared_ptr<ActorRefBase> target, uint32_t snapshotId,
                                  const ResumableActor* awaiter = nullptr,
                                  MessagePriority priority = MessagePriority::Normal)
        : AwaitingTupleKeyStore(std::move(target), awaiter, priority), m_snapshotId(snapshotId)
    {
    }

    // Sends a new query with the given range and limits and this facade's snapshot id; nothing else of
    // the given query travels along.
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override;

private:
    uint32_t m_snapshotId;
};

class BlockingTupleKeyStore : public TupleKeyStore, public MetaStoreBase
{
public:
    BlockingTupleKeyStore(std::shared_ptr<ActorRefBase> target, MessagePriority priority = MessagePriority::Normal)
        : m_target(std::move(target)), m_priority(priority)
    {
    }

    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override;
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override;
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override;
    void Flush() override;
    MetaStoreProcResult InvokeProc(ProcParams params) override;

private:
    std::shared_ptr<ActorRefBase> m_target;
    MessagePriority m_priority;
};

class SmartAwaitTupleKeyStore : public TupleKeyStore, public MetaStoreBase
{
public:
    SmartAwaitTupleKeyStore(std::shared_ptr<ActorRefBase> target, MessagePriority priority = MessagePriority::Normal)
        : m_target(std::move(target)), m_priority(priority)
    {
    }

    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override;
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override;
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override;
    void Flush() override;
    MetaStoreProcResult InvokeProc(ProcParams params) override;

private:
    std::shared_ptr<ActorRefBase> m_target;
    MessagePriority m_priority;
};
