#pragma once
// The face of a metadata store: a tuple key store with the synchronisation, stored-procedure, cache,
// snapshot and control interfaces of the metadata layer. MetaStore implements it over its stage stack;
// BadStateMetaStore stands in for a store whose start failed. An owner keeps its store under this type,
// so that one can replace the other.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KeyStore/Common/KeyRangeQuery.h"
#include "KeyStore/Common/KeyStore.h"
#include "KeyStore/Common/KeyStoreStats.h"
#include "KeyStore/Common/TupleKeyStore.h"
#include "MetaStore/Common/SharedInterfaces.h"
#include "MetaStore/Common/SyncStore.h"
#include "MetaStore/MetaStore/MetaStoreCacheControl.h"
#include "MetaStore/MetaStore/MetaStoreProcContext.h"
#include "MetaStore/MetaStore/MetaStoreProcResult.h"
#include "MetaStore/MetaStore/MetaStoreRegistrations.h"
#include "MetaStore/MetaStore/MetaStoreStats.h"
#include "MetaStore/MetaStoreSnapshot/SnapshotInterfaces.h"

class MetaStoreSetupControl
{
public:
    virtual ~MetaStoreSetupControl() = default;
    virtual void SetUp(const MetaStoreSetupParams& params) = 0;
};

class MetaStoreStoredProc
{
public:
    virtual ~MetaStoreStoredProc() = default;
    virtual MetaStoreProcResult InvokeProc(const ProcParams& params) = 0;
};

class RemoteMetaStoreStoredProc
{
public:
    virtual ~RemoteMetaStoreStoredProc() = default;
    virtual RemoteMetaStoreProcResult InvokeRemoteProc(const ProcParams& params) = 0;
};

class MetaStoreIndexControl
{
public:
    virtual ~MetaStoreIndexControl() = default;
    virtual void RegisterIndex(const MetaStoreIndexBuilder& builder) = 0;
};

class MetaStoreGCFilterControl
{
public:
    virtual ~MetaStoreGCFilterControl() = default;
    virtual void RegisterGCFilter(const MetaStoreGCFilter& filter) = 0;
};

class MetaStoreViewControl
{
public:
    virtual ~MetaStoreViewControl() = default;
    virtual void RegisterView(const TupleRange& range, const MetaStoreKvGeneratorFactory& factory) = 0;
};

class MetaStoreControlInternal
{
public:
    virtual ~MetaStoreControlInternal() = default;
    virtual MetaStorePerf GetPerformance() = 0;
    virtual KeyStoreStats GetKeyStoreStats() = 0;
    virtual MetaStoreInfo GetInfo() = 0;
    virtual IntegrityCheckData PerformIntegrityCheck() = 0;
    virtual void FlushAccessTimeCacheAndReschedule() = 0;
};

class UpgradeProcedure
{
public:
    virtual ~UpgradeProcedure() = default;
    virtual void ClearLocalRange(const KeyRangeQuery& query) = 0;
};

class MetaStoreProcControl
{
public:
    virtual ~MetaStoreProcControl() = default;
    virtual void RegisterReadWriteProcedure(const std::string& name, const MetaStoreProcDefinition& procedure) = 0;
    virtual void RegisterReadOnlyProcedure(const std::string& name, const MetaStoreProcDefinition& procedure) = 0;
};

class MetaStoreEvictionControl
{
public:
    virtual ~MetaStoreEvictionControl() = default;
    virtual void SyncStatusChanged(bool synced) = 0;
    virtual void EvictMetadata() = 0;
    virtual uint32_t RegisterEvictionObserver(const std::function<bool(const TupleRange&)>& filter,
                                              std::shared_ptr<ActorRefBase> observer) = 0;
    virtual void DeregisterEvictionObserver(uint32_t id) = 0;
};

class MetaStoreGCControl
{
public:
    virtual ~MetaStoreGCControl() = default;
    virtual bool ExecuteAndScheduleGC(uint64_t maxKeys) = 0;
    virtual MetaStoreGCPerf GetGCPerf() const = 0;
};

class MetaStoreStaleMetaListener
{
public:
    virtual ~MetaStoreStaleMetaListener() = default;
    virtual void OnAllMetadataInvalidated() = 0;
};

class MetaStoreConfigObserver
{
public:
    virtual ~MetaStoreConfigObserver() = default;
    virtual void OnConfigChanged(const Config::SettingList& settings) = 0;
};

class MetaStoreInterfaces : public TupleKeyStore,
                            public MetaStoreSetupControl,
                            public MetaStoreStoredProc,
                            public SyncStore,
                            public RemoteMetaStoreStoredProc,
                            public MetaStoreConflict,
                            public MetaStoreIndexControl,
                            public MetaStoreGCFilterControl,
                            public MetaStoreViewControl,
                            public MetaStoreCacheControl,
                            public MetaStoreModTime,
                            public MetaStoreSynchronizerTime,
                            public ClientSynchronizerControl,
                            public SyncStoreClient,
                            public MetaStoreBackup,
                            public MetaStoreControlInternal,
                            public UpgradeProcedure,
                            public MetaStoreProcControl,
                            public MetaStoreNotifierClient,
                            public SnapshotManagerBase,
                            public SnapshotCleanup,
                            public SnapshotInternals,
                            public SnapshotObservable,
                            public SnapshotObserver,
                            public MetaStoreEvictionControl,
                            public MetaStoreGCControl,
                            public StaleMetaListenerClient,
                            public MetaStoreStaleMetaListener,
                            public MetaStoreConfigObserver,
                            public MetaStoreLoadAdapter
{
public:
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual std::shared_ptr<KeyStore> GetInnerStore() const = 0;
};
