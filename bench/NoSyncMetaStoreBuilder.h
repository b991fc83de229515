// The client metadata store stack for benchmarks that never talk to a hub: the synchronizer and the
// snapshot stages are left out, every other stage is built as the client builds it. A benchmark that
// leaves out more stages derives from this builder.
#pragma once

#include <memory>
#include <vector>

#include "MetaStore/MetaStore/MetaStoreBuilder.h"

class NoSyncMetaStoreBuilder : public ClientMetaStoreBuilder
{
public:
    using ClientMetaStoreBuilder::ClientMetaStoreBuilder;
    std::shared_ptr<MetaStoreStage> BuildSynchronizer(NodeId, SyncStore*, std::shared_ptr<Settings>,
                                                      std::vector<BoxedRange>, const SynchronizerRequestFilter&,
                                                      bool) override
    {
        return nullptr;
    }
    std::shared_ptr<MetaStoreStage> BuildSnapshot(TupleKeyStore*, MetaStoreCacheControl*,
                                                  const MetaStoreSnapshot::Params&, bool) override
    {
        return nullptr;
    }
};
