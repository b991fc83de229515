#pragma once
// Assembly of the client metadata store: ten stages, bottom first
//
//   1 Adapter  2 Hash  3 Index  4 View  5 Procedure  6 Cache  7 Snapshot  8 ClientSynchronizer
//   9 Version (client)  10 PartialValues (top)
//
// each registered with the store as soon as it is built (an empty stage pointer leaves the stage out and
// keeps the others' order), then MetaStore::Init. The store is returned linked, not opened (its actor
// opens it). The builder interface has one operation per kind of stage; MetaStoreBuilderCommon builds
// the shared ones and owns the logger ("MetaStore") every stage logs under as "MetaStore.<stage>".
// ClientMetaStoreBuilder builds the client's own: hash, cache and version here; the snapshot and
// synchronizer stages belong to their own parts of the store and are not built yet (their builders throw
// NotImplementedException naming the stage). Tests assemble stacks with a builder of their own.
//
// Nothing is caught here: an exception of a builder leaves with the partly built store destroyed.

#include <memory>
#include <vector>

#include "Common/Logger/Logger.h"
#include "MetaStore/Common/BoxedRange.h"
#include "MetaStore/Common/MetaStoreStage.h"
#include "MetaStore/Common/SyncStore.h"
#include "MetaStore/MetaStore/ClientMetaStoreParams.h"
#include "MetaStore/MetaStore/MetaStore.h"
#include "MetaStore/MetaStoreSnapshot/SnapshotInterfaces.h"

struct RequestContext;

using SynchronizerRequestFilter = std::function<bool(const ConstTuple&, const RequestContext&)>;

class MetaStoreBuilderBase
{
public:
    virtual ~MetaStoreBuilderBase() = default;
    virtual std::shared_ptr<MetaStoreStage> BuildAdapter(const MetaStoreParams& params) = 0;
    virtual std::shared_ptr<MetaStoreStage> BuildHash(const MetaStoreHashParams& params) = 0;
    virtual std::shared_ptr<MetaStoreStage> BuildIndex() = 0;
    virtual std::shared_ptr<MetaStoreStage> BuildView() = 0;
    virtual std::shared_ptr<MetaStoreStage> BuildProcedure() = 0;
    virtual std::shared_ptr<MetaStoreStage> BuildCache(SyncStore* syncStore, std::shared_ptr<Settings> settings,
                                                       std::vector<BoxedRange> writeOnlyRanges) = 0;
    virtual std::shared_ptr<MetaStoreStage> BuildSynchronizer(NodeId node, SyncStore* syncStore,
                                                              std::shared_ptr<Settings> settings,
                                                              std::vector<BoxedRange> ranges,
                                                              const SynchronizerRequestFilter& filter, bool flag) = 0;
    virtual std::shared_ptr<MetaStoreStage> BuildSnapshot(TupleKeyStore* store, MetaStoreCacheControl* cacheControl,
                                                          const MetaStoreSnapshot::Params& params, bool flag) = 0;
    virtual std::shared_ptr<MetaStoreStage> BuildVersion(NodeId node, std::vector<BoxedRange> ranges, bool flag) = 0;
    virtual std::shared_ptr<MetaStoreStage> BuildPartialValues() = 0;
    virtual void SetLogger(const Logger* logger) = 0;
};

class MetaStoreBuilderCommon : public MetaStoreBuilderBase
{
public:
    MetaStoreBuilderCommon() : m_logger(std::make_unique<Logger>("MetaStore")) {}

    std::shared_ptr<MetaStoreStage> BuildAdapter(const MetaStoreParams& params) override;
    std::shared_ptr<MetaStoreStage> BuildIndex() override;
    std::shared_ptr<MetaStoreStage> BuildView() override;
    std::shared_ptr<MetaStoreStage> BuildProcedure() override;
    std::shared_ptr<MetaStoreStage> BuildPartialValues() override;
    void SetLogger(const Logger* logger) override { m_logger = std::make_unique<Logger>(*logger); }

protected:
    const Logger* GetLogger() const { return m_logger.get(); }

private:
    std::unique_ptr<Logger> m_logger;
};

class ClientMetaStoreBuilder : public MetaStoreBuilderCommon
{
public:
    explicit ClientMetaStoreBuilder(const ClientMetaStoreParams& params) : m_params(params) {}

    std::shared_ptr<MetaStoreStage> BuildHash(const MetaStoreHashParams& params) override;
    std::shared_ptr<MetaStoreStage> BuildCache(SyncStore* syncStore, std::shared_ptr<Settings> settings,
                                               std::vector<BoxedRange> writeOnlyRanges) override;
    std::shared_ptr<MetaStoreStage> BuildSynchronizer(NodeId node, SyncStore* syncStore,
                                                      std::shared_ptr<Settings> settings,
                                                      std::vector<BoxedRange> ranges,
                                                      const SynchronizerRequestFilter& filter, bool flag) override;
    std::shared_ptr<MetaStoreStage> BuildSnapshot(TupleKeyStore* store, MetaStoreCacheControl* cacheControl,
                                                  const MetaStoreSnapshot::Params& params, bool flag) override;
    std::shared_ptr<MetaStoreStage> BuildVersion(NodeId node, std::vector<BoxedRange> ranges, bool flag) override;

    const ClientMetaStoreParams& GetParams() const { return m_params; }

private:
    ClientMetaStoreParams m_params;
};

// The application ranges boxed into the App partition, in order.
std::vector<BoxedRange> BoxAppRanges(const std::vector<TupleRange>& ranges);
// The stage form of the snapshot parameters: an empty filter accepts every entry, any other one is asked
// about the entry's application key and value.
MetaStoreSnapshot::Params WrapSnapshotParams(const MetaStoreSnapshotParams& params);

std::unique_ptr<MetaStore> BuildClientMetaStore(const ClientMetaStoreParams& params);
// Builds and registers the ten stages; a null builder means a ClientMetaStoreBuilder of the parameters.
void BuildClientMetaStoreStack(MetaStore* store, const ClientMetaStoreParams& params, MetaStoreBuilderBase* builder);
