#pragma once
// The version stage of the client stack: the base stage (MetaStoreVersion.h) tied to the client
// synchronizer below it, which knows what the hub holds.
//
//   our time      the larger of the local record and the hub's record of this node's time (R, from the
//                 synchronizer); R is adopted only when it carries this node's id, another R is logged
//                 and ignored
//   remote sets   cleaned before they are stored: a RemoteTime tombstone of an application-visible key
//                 deletes the local record when one is stored (else it is dropped); a mod time stays only
//                 when it is this node's and not below R
//   local sets    tombstones as in the base stage

#include "MetaStore/MetaStore/MetaStoreVersion.h"

class ClientMetaStoreVersion : public MetaStoreVersion
{
public:
    ClientMetaStoreVersion(const Logger* parent, NodeId node);

    void Create() override;
    void OnCommitUpdates(const MetaStoreUpdatesList& updates) override;
    void RetrieveOurTime() override;

private:
    void HandleRemoteUpdates(MetaStoreUpdates* batch);
    Version RemoteOurTime() const;

    MetaStoreSynchronizerTime* m_synchronizerTime = nullptr;
};
