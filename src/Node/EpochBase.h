#pragma once
// The actor interface of the hub's epoch service. ConnectEpoch opens an epoch connection for the node from
// the epoch it starts from and answers the connection number; ReportEpoch reports the node's new epoch on
// that connection and answers the epoch the hub held for the node before.

#include <cstdint>

#include "Actors/ActorFaceOf.h"
#include "Common/BasicTypes/Version.h"

class EpochBase
{
public:
    virtual ~EpochBase() = default;
    virtual uint64_t ConnectEpoch(NodeId nodeId, uint64_t epoch) = 0;
    virtual uint64_t ReportEpoch(NodeId nodeId, uint64_t epoch, uint64_t connection) = 0;
};

template <class Face> class ActorFaceOf<EpochBase, Face> : public ActorFaceForwarder<EpochBase, Face>
{
public:
    uint64_t ConnectEpoch(NodeId nodeId, uint64_t epoch) override
    {
        return this->Forward(&EpochBase::ConnectEpoch, nodeId, epoch);
    }
    uint64_t ReportEpoch(NodeId nodeId, uint64_t epoch, uint64_t connection) override
    {
        return this->Forward(&EpochBase::ReportEpoch, nodeId, epoch, connection);
    }
};
