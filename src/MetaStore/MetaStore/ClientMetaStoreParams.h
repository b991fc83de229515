#pragma once
// The parameters of the client metadata store and its actor: the store's own parameters (first), the hash
// stage's, the client synchronizer's, and a flag for the actor (keep synchronisation suspended). Copies
// deeply, callables included. Callers that need write-only ranges or a snapshot filter set them in
// metaStoreParams after construction.

#include <memory>

#include "MetaStore/MetaStore/MetaStoreParams.h"
#include "MetaStore/MetaStoreHash/MetaStoreHashParams.h"
#include "MetaStore/MetaStoreSynchronizer/ClientSynchronizerParams.h"

struct ClientMetaStoreParams
{
    ClientMetaStoreParams() = default;
    ClientMetaStoreParams(std::shared_ptr<KeyStore> keyStore, NodeId nodeId, std::shared_ptr<Settings> settings,
                          MetaStoreHashParams hash, ClientSynchronizerParams synchronizer, bool keepSuspended)
        : hashParams(std::move(hash)), syncParams(std::move(synchronizer)), keepSyncSuspended(keepSuspended)
    {
        metaStoreParams.keyStore = std::move(keyStore);
        metaStoreParams.nodeId = nodeId;
        metaStoreParams.settings = std::move(settings);
    }

    MetaStoreParams metaStoreParams;
    MetaStoreHashParams hashParams;
    ClientSynchronizerParams syncParams;
    bool keepSyncSuspended = false;
};
