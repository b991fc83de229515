#include "MetaStore/MetaStore/MetaStoreBuilder.h"

#include "Common/Exception/CommonExceptions.h"
#include "MetaStore/MetaStore/ClientMetaStoreVersion.h"
#include "MetaStore/MetaStore/MetaStoreAdapter.h"
#include "MetaStore/MetaStore/MetaStoreIndex.h"
#include "MetaStore/MetaStore/MetaStorePartialValues.h"
#include "MetaStore/MetaStore/MetaStoreProcedure.h"
#include "MetaStore/MetaStore/MetaStoreView.h"
#include "MetaStore/MetaStoreCache/MetaStoreCache.h"
#include "MetaStore/MetaStoreHash/MetaStoreHash.h"

std::shared_ptr<MetaStoreStage> MetaStoreBuilderCommon::BuildAdapter(const MetaStoreParams& params)
{
    return std::make_shared<MetaStoreAdapter>(GetLogger(), params.keyStore, params.adapterReadOnly);
}

std::shared_ptr<MetaStoreStage> MetaStoreBuilderCommon::BuildIndex()
{
    return std::make_shared<MetaStoreIndex>(GetLogger());
}

std::shared_ptr<MetaStoreStage> MetaStoreBuilderCommon::BuildView()
{
    return std::make_shared<MetaStoreView>(GetLogger());
}

std::shared_ptr<MetaStoreStage> MetaStoreBuilderCommon::BuildProcedure()
{
    return std::make_shared<MetaStoreProcedure>(GetLogger());
}

std::shared_ptr<MetaStoreStage> MetaStoreBuilderCommon::BuildPartialValues()
{
    return std::make_shared<MetaStorePartialValues>(GetLogger());
}

std::shared_ptr<MetaStoreStage> ClientMetaStoreBuilder::BuildHash(const MetaStoreHashParams& params)
{
    return std::make_shared<MetaStoreHash>(GetLogger(), params);
}

std::shared_ptr<MetaStoreStage> ClientMetaStoreBuilder::BuildCache(SyncStore* syncStore,
                                                                   std::shared_ptr<Settings> settings,
                                                                   std::vector<BoxedRange> writeOnlyRanges)
{
    return std::make_shared<MetaStoreCache>(GetLogger(), syncStore, std::move(settings), std::move(writeOnlyRanges));
}

std::shared_ptr<MetaStoreStage> ClientMetaStoreBuilder::BuildSynchronizer(NodeId, SyncStore*, std::shared_ptr<Settings>,
                                                                          std::vector<BoxedRange>,
                                                                          const SynchronizerRequestFilter&, bool)
{
    VELOR_THROW(NotImplementedException("This operation is not implemented."), "ClientSynchronizer");
}

std::shared_ptr<MetaStoreStage> ClientMetaStoreBuilder::BuildSnapshot(TupleKeyStore*, MetaStoreCacheControl*,
                                                                      const MetaStoreSnapshot::Params&, bool)
{
    VELOR_THROW(NotImplementedException("This operation is not implemented."), "Snapshot");
}

std::shared_ptr<MetaStoreStage> ClientMetaStoreBuilder::BuildVersion(NodeId node, std::vector<BoxedRange>, bool)
{
    return std::make_shared<ClientMetaStoreVersion>(GetLogger(), node);
}

std::vector<BoxedRange> BoxAppRanges(const std::vector<TupleRange>& ranges)
{
    std::vector<BoxedRange> boxed;
    boxed.reserve(ranges.size());
    for (const TupleRange& range : ranges)
        boxed.push_back(BoxedRange::MakeAppRange(range));
    return boxed;
}

MetaStoreSnapshot::Params WrapSnapshotParams(const MetaStoreSnapshotParams& params)
{
    MetaStoreSnapshot::Params wrapped;
    wrapped.batchCount = params.batchCount;
    wrapped.filter = [filter = params.filter](const ConstBoxedKey& key, const ConstBoxedValue& value)
    {
        if (!filter)
            return true;
        return filter(ConstKeyValue{key.Unboxed(), value.Unboxed()});
    };
    return wrapped;
}

void BuildClientMetaStoreStack(MetaStore* store, const ClientMetaStoreParams& params, MetaStoreBuilderBase* builder)
{
    std::unique_ptr<MetaStoreBuilderBase> own;
    if (!builder)
    {
        own = std::make_unique<ClientMetaStoreBuilder>(params);
        builder = own.get();
    }
    const MetaStoreParams& storeParams = params.metaStoreParams;
    store->RegisterStage(builder->BuildAdapter(storeParams));
    store->RegisterStage(builder->BuildHash(params.hashParams));
    store->RegisterStage(builder->BuildIndex());
    store->RegisterStage(builder->BuildView());
    store->RegisterStage(builder->BuildProcedure());
    store->RegisterStage(builder->BuildCache(store, storeParams.settings, BoxAppRanges(storeParams.writeOnlyRanges)));
    store->RegisterStage(builder->BuildSnapshot(store, store, WrapSnapshotParams(storeParams.snapshotParams), false));
    store->RegisterStage(builder->BuildSynchronizer(storeParams.nodeId, store, storeParams.settings, {}, {}, false));
    store->RegisterStage(builder->BuildVersion(storeParams.nodeId, BoxAppRanges(storeParams.writeOnlyRanges), false));
    store->RegisterStage(builder->BuildPartialValues());
}

std::unique_ptr<MetaStore> BuildClientMetaStore(const ClientMetaStoreParams& params)
{
    ClientMetaStoreBuilder builder(params);
    auto store = std::make_unique<MetaStore>(params.metaStoreParams);
    BuildClientMetaStoreStack(store.get(), params, &builder);
    store->Init();
    return store;
}
