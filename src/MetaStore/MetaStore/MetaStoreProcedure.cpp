#include "MetaStore/MetaStore/MetaStoreProcedure.h"

#include <chrono>

#include "Common/Exception/CommonExceptions.h"
#include "MetaStore/MetaStore/StageProcHost.h"
#include "Settings/Setting.h"

MetaStoreProcedure::MetaStoreProcedure(const Logger* parent) : MetaStoreStage(parent, "Procedure", false) {}

void MetaStoreProcedure::Create()
{
    MetaStoreStage::Create();
    m_configObserverBelow = FindBelow<StageConfigObserver>();
}

void MetaStoreProcedure::RegisterProcedure(const std::string& name, const StageProcDefinition& definition)
{
    if (!m_registry.emplace(name, StageProcEntry{definition, StoredProcStats()}).second)
        VELOR_THROW(InternalErrorException("A procedure with this name is already registered."), name);
}

StageProcResult MetaStoreProcedure::InvokeProc(const ProcParams& params, ProcOrigin)
{
    auto found = m_registry.find(params.name);
    if (found == m_registry.end())
        VELOR_THROW(NotImplementedException("Stored procedure does not exist"), params.name);
    StageProcEntry& entry = found->second;
    const auto start = std::chrono::steady_clock::now();
    QueryLimit limit;
    limit.maxKeys = params.maxKeys;
    limit.maxSize = params.maxSize;
    StageProcHost host(GetLogger(), limit, m_maxProcessingTimeMs);
    struct Count
    {
        StoredProcStats& stats;
        std::chrono::steady_clock::time_point start;
        ~Count()
        {
            ++stats.calls;
            stats.totalTime +=
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
        }
    } count{entry.stats, start};
    entry.definition(&host, params);
    return host.GetResult();
}

MetaStoreProcedurePerf MetaStoreProcedure::GetPerformance() const
{
    MetaStoreProcedurePerf perf;
    for (const auto& [name, entry] : m_registry)
    {
        perf.calls += entry.stats.calls;
        perf.totalTime += entry.stats.totalTime;
        perf.procedures.emplace(name, entry.stats);
    }
    return perf;
}

void MetaStoreProcedure::OnConfigChanged(const Config::SettingList& settings)
{
    for (const Config::Setting& setting : settings)
    {
        if (setting.GetTargetName() != SETTINGS_TARGET || setting.GetSettingName() != MAX_PROCESSING_TIME)
            continue;
        if (setting.GetType() != Config::Setting::Uint32)
        {
            LOG_WARNING(GetLogger(), "Ignoring a setting ", setting.GetFullName(), " that is not a 32-bit number");
            continue;
        }
        m_maxProcessingTimeMs = static_cast<int64_t>(setting.Serialize().ScalarAsUint64());
    }
    if (m_configObserverBelow)
        m_configObserverBelow->OnConfigChanged(settings);
}
