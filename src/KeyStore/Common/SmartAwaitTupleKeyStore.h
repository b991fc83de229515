#pragma once
// A TupleKeyStore facade that decides per call (SmartAwait): it suspends the calling coroutine inside a
// resumable actor and blocks the calling thread elsewhere. Also forwards stored-procedure calls.

#include <memory>

#include "Actors/ActorRefBase.h"
#include "Actors/MessagePriority.h"
#include "KeyStore/Common/TupleKeyStore.h"
#include "MetaStore/MetaStoreBase.h"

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
