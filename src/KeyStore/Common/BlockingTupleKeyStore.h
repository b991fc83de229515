#pragma once
// A TupleKeyStore facade that blocks the calling thread on each call to the key-store actor (ExternCall);
// for threads outside the actor runtime only. Also forwards stored-procedure calls.

#include <memory>

#include "Actors/ActorRefBase.h"
#include "Actors/MessagePriority.h"
#include "KeyStore/Common/TupleKeyStore.h"
#include "MetaStore/MetaStoreBase.h"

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
