#include "MetaStore/MetaStoreCache/RemoteRequest.h"

#include "Actors/ResumableActor.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"

RemoteRequest::RemoteRequest(const Logger* logger, CachePrefetchManagerInternal* manager,
                             AwaitableSyncStoreAdapter* remoteStore, FetchType fetchType,
                             FetchRequest<BoxedRange>&& fetchRequest, uint64_t maxFetchSize,
                             std::shared_ptr<LiveState> liveState, const PrefetchContext& context)
    : m_logger(*logger), m_manager(manager), m_remoteStore(remoteStore), m_fetchType(fetchType),
      m_fetchRequest(std::move(fetchRequest)), m_maxFetchSize(maxFetchSize), m_liveState(std::move(liveState)),
      m_prefetchContext(context.Clone())
{
}

RemoteRequest::RemoteRequest(const RemoteRequest& other)
    : m_logger(other.m_logger), m_manager(other.m_manager), m_remoteStore(other.m_remoteStore),
      m_fetchType(other.m_fetchType), m_fetchRequest(other.m_fetchRequest), m_maxFetchSize(other.m_maxFetchSize),
      m_requestCursor(other.m_requestCursor), m_liveState(other.m_liveState), m_executions(other.m_executions)
{
}

MessagePriority RemoteRequest::GetPriority() const
{
    return m_fetchType == FetchType::ClientRequest ? MessagePriority::High : MessagePriority::Low;
}

void RemoteRequest::AsyncExecute(const Version& version)
{
    m_startTime = std::chrono::steady_clock::now();
    // The answer may come at once, inside the call, and the manager may then destroy this request.
    const std::shared_ptr<bool> alive = m_alive;
    if (const auto* call = std::get_if<FetchProcedureCall>(&m_fetchRequest))
        InvokeProc(*call, version);
    else if (const auto* range = std::get_if<BoxedRange>(&m_fetchRequest))
        FetchData(*range, version);
    if (*alive)
        ++m_executions;
}

void RemoteRequest::FetchData(const BoxedRange& range, const Version& version)
{
    FetchQuery query{StageQuery(range), version};
    query.limit.maxSize = m_maxFetchSize;
    query.cursor = m_requestCursor;
    m_remoteStore->AsyncRemoteFetchData(GetPriority(), query,
                                        [this, alive = m_alive, live = m_liveState](FutureMessage* message)
                                        {
                                            if (!*alive || !IsLive(live))
                                                return;
                                            OnFetchCompleted(message);
                                        });
}

void RemoteRequest::OnFetchCompleted(FutureMessage* message)
{
    auto& future = dynamic_cast<Future<FetchResult>&>(*message);
    FetchResult result;
    try
    {
        result = future.Get();
    }
    catch (const std::exception&)
    {
        m_manager->FetchRequestFailed(this, std::current_exception());
        return;
    }
    if (result.data)
    {
        m_response.result.cursor = result.data->GetCursor();
        m_response.result.data.push_back(std::move(*result.data));
    }
    m_response.result.storeTime = result.time;
    if (m_logger.IsEnabled(LogLevel::Trace))
        LOG_TRACE(m_logger, "FetchRequest[", static_cast<const void*>(this), "] completed returned range: ",
                  m_response.result.data.empty() ? BoxedRange() : m_response.result.data.back().GetDataRange(),
                  ", cursor: ", m_response.result.cursor, ", time: ", m_response.result.storeTime);
    try
    {
        m_manager->FetchRequestCompleted(this);
    }
    catch (const OperationCancelledException&)
    {
    }
}

void RemoteRequest::InvokeProc(const FetchProcedureCall& call, const Version& version)
{
    ProcParams params(call.name, call.arguments, m_requestCursor, m_maxFetchSize, ProcParams::UNLIMITED_KEYS, version);
    m_remoteStore->AsyncRemoteInvokeProc(GetPriority(), params,
                                         [this, alive = m_alive, live = m_liveState, params](FutureMessage* message)
                                         {
                                             if (!*alive || !IsLive(live))
                                                 return;
                                             OnProcCompleted(message, params);
                                         });
}

void RemoteRequest::OnProcCompleted(FutureMessage* message, const ProcParams& params)
{
    auto& future = dynamic_cast<Future<StageProcResult>&>(*message);
    StageProcResult result;
    try
    {
        result = future.Get();
    }
    catch (const std::exception&)
    {
        m_manager->FetchRequestFailed(this, std::current_exception());
        return;
    }
    m_response.result = std::move(result);
    if (m_logger.IsEnabled(LogLevel::Trace))
    {
        const void* self = this;
        LOG_TRACE(m_logger, "FetchRequest[", self, "] StoredProc response time: ", m_response.result.storeTime);
        if (m_response.result.data.empty())
            LOG_TRACE(m_logger, "FetchRequest[", self, "] StoredProc ", params.name, "(", params.first.ToPrettyString(),
                      ") returned empty results!");
        for (const StageKeyRangeData& data : m_response.result.data)
            LOG_TRACE(m_logger, "FetchRequest[", self, "] StoredProc ", params.name, "(", params.first.ToPrettyString(),
                      ") returned range: ", data.GetDataRange(), ", cursor: ", m_response.result.cursor);
    }
    try
    {
        m_manager->FetchRequestCompleted(this);
    }
    catch (const OperationCancelledException&)
    {
    }
}

void RemoteRequest::AwaitYield()
{
    if (m_fetchType == FetchType::ClientRequest)
        return;
    ResumableActor* actor = CurrentActor();
    std::shared_ptr<LiveState> live = m_liveState;
    actor->AwaitFor(actor->GetCurrentPriority(), 0);
    if (!IsLive(live))
        VELOR_THROW(OperationCancelledException("Operation cancelled"));
}
