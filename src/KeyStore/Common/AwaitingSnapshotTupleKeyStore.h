#pragma once
// An AwaitingTupleKeyStore that points every range query at one snapshot id (0xFFFFFFFF: the live data).

#include "KeyStore/Common/AwaitingTupleKeyStore.h"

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
