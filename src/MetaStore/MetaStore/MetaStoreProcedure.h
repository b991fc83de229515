#pragma once
// The procedure stage, named "Procedure": the registry of stored procedures of one store, and their runs.
//
//   RegisterProcedure   a name in use: InternalErrorException "A procedure with this name is already
//                       registered." (the first definition stays)
//   InvokeProc          an unknown name: NotImplementedException "Stored procedure does not exist"; else
//                       one StageProcHost per run with the call's key and byte limits and the stage's time
//                       budget; every run, also a failing one, adds a call and its microseconds to the
//                       procedure's counters
//   OnConfigChanged     the setting "MetaStore.ServerMaxProcessingTime" (u32 ms; the last one in the list
//                       wins; no value: no limit) sets the budget of later runs, then the list goes on to
//                       the configuration observer below
//
// Names compare byte for byte. A procedure runs on the store's thread and may re-enter the store.

#include <string>
#include <unordered_map>

#include "MetaStore/Common/MetaStoreStage.h"
#include "MetaStore/Common/StageInterfaces.h"
#include "MetaStore/MetaStore/MetaStoreStats.h"

class MetaStoreProcedure : public StageStoredProc,
                           public StageProcControl,
                           public MetaStoreStage,
                           public StageProcPerformance,
                           public StageConfigObserver
{
public:
    static constexpr const char* SETTINGS_TARGET = "MetaStore";
    static constexpr const char* MAX_PROCESSING_TIME = "ServerMaxProcessingTime";

    struct StageProcEntry
    {
        StageProcDefinition definition;
        StoredProcStats stats;
    };

    explicit MetaStoreProcedure(const Logger* parent);

    void Create() override;

    StageProcResult InvokeProc(const ProcParams& params, ProcOrigin origin) override;
    void RegisterProcedure(const std::string& name, const StageProcDefinition& definition) override;
    MetaStoreProcedurePerf GetPerformance() const override;
    void OnConfigChanged(const Config::SettingList& settings) override;

    int64_t GetMaxProcessingTime() const { return m_maxProcessingTimeMs; }

private:
    StageConfigObserver* m_configObserverBelow = nullptr;
    int64_t m_maxProcessingTimeMs = INT64_MAX;
    std::unordered_map<std::string, StageProcEntry> m_registry;
};
