#include "MetaStore/MetaStoreCache/CachePrefetchManager.h"

#include <algorithm>
#include <string_view>

#include "Actors/ActorStoppedException.h"
#include "Actors/ExecuteGuarded.h"
#include "Actors/ResumableActor.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"
#include "Common/Profile/ProfileScope.h"
#include "Common/Utils/NumericUtils.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"
#include "DevSupport/EventTracer.h"
#include "Service/ServiceExceptions.h"

namespace
{
using Clock = std::chrono::steady_clock;

uint64_t MicrosecondsSince(Clock::time_point start)
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
}

uint64_t HashKey(const BoxedKey& key)
{
    if (key.IsBadValue())
        return 0;
    const ConstTuple unboxed = key.Unboxed();
    const size_t bytes = std::hash<std::string_view>()(std::string_view(unboxed.Data(), unboxed.Size()));
    return BoostHashCombineSizeT(key.GetKeySpace(), bytes);
}

// The answer for a caller after the first: everything but the data sets.
RemoteStageProcResult WithoutData(const RemoteStageProcResult& result)
{
    RemoteStageProcResult copy;
    copy.result.result = result.result.result;
    copy.result.cursor = result.result.cursor;
    copy.result.storeTime = result.result.storeTime;
    copy.conflicts = result.conflicts;
    return copy;
}

void Answer(std::unique_ptr<Query<RemoteStageProcResult>>& query, RemoteStageProcResult&& result)
{
    query->Answer(std::make_unique<ResultMessage<RemoteStageProcResult>>(std::move(result)), nullptr);
}
} // namespace

size_t BoxedRangeHash::operator()(const BoxedRange& range) const
{
    return BoostHashCombineSizeT(HashKey(range.Begin()), HashKey(range.End()));
}

CachePrefetchManager::CachePrefetchManager(CachePrefetchParams&& params)
    : Logger(*params.logger, "Fetcher"), m_tracer(GetEventTracer("prefetcher")), m_params(std::move(params))
{
    m_ioIndex.max_load_factor(1.0);
}

CachePrefetchManager::~CachePrefetchManager() = default;

void CachePrefetchManager::SetFrontendTimeout(int64_t milliseconds)
{
    LOG_INFO(*this, "Changed frontend IO timeout to: ", milliseconds, " ms");
    m_params.frontendTimeout = milliseconds;
}

std::unique_ptr<StagePrefetcherContext> CachePrefetchManager::GetStagePrefetcherContext()
{
    return std::make_unique<PimplStagePrefetcherContext>(this);
}

Version CachePrefetchManager::GetLastSyncTime() const
{
    return m_params.dirtyData ? m_params.dirtyData->GetLastSyncTime() : Version();
}

void CachePrefetchManager::NotifyIdleIfDrained()
{
    if (!m_prefetchingEnabled && m_fetchIos.empty())
        m_idleCondition.NotifyAll();
}

void CachePrefetchManager::EnablePrefetching(bool enabled)
{
    m_prefetchingEnabled = enabled;
    if (enabled)
    {
        // A coroutine still waiting for an earlier switch-off would otherwise wait until the fetches of
        // this online period end, or until Close.
        m_idleCondition.NotifyAll();
        return;
    }
    if (!m_fetchIos.empty())
        m_idleCondition.Await();
}

FetchRequest<BoxedRange> CachePrefetchManager::BuildFetchRequest(const std::vector<BoxedRange>& ranges) const
{
    for (const StageRequestBuilder& builder : m_requestBuilders)
    {
        FetchRequest<BoxedRange> request = builder(ranges, 4294967295u);
        if (GetFetchRequestKind(request) != FetchRequestKind::None)
            return request;
    }
    return FetchRequest<BoxedRange>(ranges.front());
}

std::unique_ptr<CachePrefetchManager::ResultQuery> CachePrefetchManager::MakeQuery()
{
    ResumableActor* actor = CurrentActor();
    auto promise = std::make_unique<Promise<RemoteStageProcResult>>(actor->GetSelfWeak());
    return std::make_unique<ResultQuery>(actor->GetSelfWeak(), nullptr, std::move(promise));
}

CachePrefetchManager::ResultFuture CachePrefetchManager::SendClientRequest(const StageQuery& query, uint64_t cacheTime)
{
    std::unique_ptr<ResultQuery> waiting = MakeQuery();
    ResultFuture future = waiting->GetTypedFuture();
    if (SendClientRequestInternal({query.range}, waiting, cacheTime))
        return future;
    return nullptr;
}

bool CachePrefetchManager::SendClientRequestInternal(std::vector<BoxedRange> ranges,
                                                     std::unique_ptr<ResultQuery>& query, uint64_t cacheTime)
{
    const auto joined = m_ioIndex.find(ranges.front());
    if (joined != m_ioIndex.end())
    {
        joined->second->frontendIos.push_back(FrontendIo{std::move(ranges), std::move(query), cacheTime, Clock::now()});
        return true;
    }
    if (!m_remoteStore)
        return false;
    FetchRequest<BoxedRange> built = BuildFetchRequest(ranges);
    const bool indexRange = m_params.indexControl && m_params.indexControl->IsIndexRange(ranges.front());
    if (indexRange && GetFetchRequestKind(built) == FetchRequestKind::Range)
        return false;
    auto request =
        std::make_unique<RemoteRequest>(this, this, m_remoteStore, FetchType::ClientRequest, std::move(built),
                                        m_params.maxFetchSize, m_params.liveState, PrefetchContext());
    if (indexRange)
        ranges.clear();
    if (IsEnabled(LogLevel::Debug))
        LOG_DEBUG(*this, "FetchRequestSent: range=", ranges.empty() ? BoxedRange() : ranges.front(),
                  " startTime=", GetLastSyncTime());
    AsyncSendRequest(std::move(request), std::move(ranges), std::move(query));
    return true;
}

CachePrefetchManager::ResultFuture CachePrefetchManager::AsyncFetchRange(const StageQuery& query, uint64_t cacheTime)
{
    ResultFuture future = SendClientRequest(query, cacheTime);
    if (!query.HasStageFlag(StageQuery::NO_PREFETCHER))
        for (const auto& prefetcher : m_prefetchers)
            prefetcher->PostprocessRequest(query);
    return future;
}

CachePrefetchManager::ResultFuture CachePrefetchManager::AsyncInvokeProc(const ProcParams& params)
{
    if (!m_remoteStore)
        return nullptr;
    std::unique_ptr<ResultQuery> waiting = MakeQuery();
    ResultFuture future = waiting->GetTypedFuture();
    FetchRequest<BoxedRange> call = FetchProcedureCall{params.name, Tuple(params.first)};
    auto request = std::make_unique<RemoteRequest>(this, this, m_remoteStore, FetchType::ClientRequest, std::move(call),
                                                   m_params.maxFetchSize, m_params.liveState, PrefetchContext());
    AsyncSendRequest(std::move(request), {}, std::move(waiting));
    return future;
}

void CachePrefetchManager::AsyncSendRequest(std::unique_ptr<RemoteRequest> request, std::vector<BoxedRange> ranges,
                                            std::unique_ptr<ResultQuery> query)
{
    ++m_performance.activeRequests;
    if (m_tracer && m_tracer->IsEnabled())
        m_tracer->Trace(std::string("AsyncSendRequest"), std::string(FetchTypeText(request->GetFetchType())),
                        static_cast<uint64_t>(reinterpret_cast<uintptr_t>(request.get())),
                        FetchRequestToString(request->GetFetchRequest()));
    FrontendIo frontend{std::move(ranges), std::move(query), m_params.cacheTimes->GetCacheTime(), Clock::now()};
    const unsigned long long ticket = m_params.fetchBarrier ? m_params.fetchBarrier->Acquire() : 0;
    FetchIo io;
    io.frontendIos.push_back(std::move(frontend));
    io.request = std::move(request);
    io.barrierTicket = ticket;
    m_fetchIos.push_back(std::move(io));
    const FetchIoIterator it = std::prev(m_fetchIos.end());
    for (const BoxedRange& range : it->frontendIos.front().ranges)
        m_ioIndex.emplace(range, it);
    // Registered before it starts: the answer may come at once, inside AsyncExecute.
    it->request->AsyncExecute(GetLastSyncTime());
}

void CachePrefetchManager::Close()
{
    m_ioIndex.clear();
    std::list<FetchIo> closing = std::move(m_fetchIos);
    m_fetchIos.clear();
    for (FetchIo& io : closing)
        for (FrontendIo& frontend : io.frontendIos)
            if (frontend.query)
                frontend.query->Reject(std::make_exception_ptr(MakeExceptionWrapper(
                    OperationCancelledException("Operation cancelled"), __PRETTY_FUNCTION__, __FILE__, __LINE__)));
    closing.clear();
    if (m_params.fetchBarrier)
        m_params.fetchBarrier->FailAll(std::make_exception_ptr(
            MakeExceptionWrapper(ActorStoppedException(), __PRETTY_FUNCTION__, __FILE__, __LINE__)));
    m_idleCondition.NotifyAll();
}

// Completion

CachePrefetchManager::FetchIoIterator CachePrefetchManager::FindFetchIo(const RemoteRequest* request)
{
    return std::find_if(m_fetchIos.begin(), m_fetchIos.end(),
                        [request](const FetchIo& io) { return io.request.get() == request; });
}

void CachePrefetchManager::FetchRequestCompleted(RemoteRequest* request)
{
    VELOR_PROFILE_FUNCTION();
    const FetchIoIterator it = FindFetchIo(request);
    if (it == m_fetchIos.end())
        return;
    const StageProcResult& response = request->GetResponse().result;
    const FetchType type = request->GetFetchType();
    const bool partial = !response.cursor.IsEmpty();
    const bool continued = partial && (type == FetchType::ClientRequest || request->GetExecutions() == 0);

    bool release = true;
    const unsigned long long ticket = it->barrierTicket;
    const std::shared_ptr<LiveState> live = m_params.liveState;
    Barrier* barrier = m_params.fetchBarrier;
    struct ReleaseTicket
    {
        ~ReleaseTicket()
        {
            if (*release && IsLive(live) && barrier)
                barrier->Release(ticket);
        }
        const bool* release;
        const std::shared_ptr<LiveState>& live;
        Barrier* barrier;
        unsigned long long ticket;
    } releaseTicket{&release, live, barrier, ticket};

    const uint64_t requestTime = MicrosecondsSince(request->GetStartTime());
    if (type == FetchType::PrefetchRequest)
    {
        ++m_performance.totalCachePrefetches;
        m_performance.totalCachePrefetchTime += requestTime;
    }
    else
    {
        ++m_performance.totalCacheFetches;
        m_performance.totalCacheFetchTime += requestTime;
    }
    --m_performance.activeRequests;
    if (m_tracer && m_tracer->IsEnabled())
        m_tracer->Trace(std::string("FetchRequestCompleted"), std::string(FetchTypeText(type)),
                        static_cast<uint64_t>(reinterpret_cast<uintptr_t>(request)),
                        static_cast<uint64_t>(response.data.size()), partial);
    if (IsEnabled(LogLevel::Debug))
    {
        uint64_t keys = 0;
        for (const StageKeyRangeData& data : response.data)
            keys += data.GetData() ? data.GetData()->GetCount() : 0;
        LOG_DEBUG(*this, "FetchRequestCompleted: datasets=", response.data.size(), ", total_keys=", keys);
    }

    if (!ApplyResponseSafe(it, request) || !IsLive(live))
        return;
    if (request->GetResponse().conflicts)
        LOG_DEBUG(*this, "Response applied with conflicts");
    if (!response.data.empty())
        PostprocessResponse(request);
    if (continued)
    {
        // A timed-out fetch I/O is gone with its request once ReissueIo returns false.
        if (ReissueIo(it, request))
            release = false;
        return;
    }
    CompleteFetchIo(it, request);
}

bool CachePrefetchManager::ApplyResponseSafe(FetchIoIterator it, RemoteRequest* request)
{
    const std::shared_ptr<LiveState> live = m_params.liveState;
    try
    {
        ApplyResponse(request);
        return true;
    }
    catch (const OperationCancelledException&)
    {
        if (IsLive(live))
        {
            LOG_DEBUG(*this, GetExceptionMessage(std::current_exception(), "Failed to apply response"));
            NotifyIdleIfDrained();
        }
    }
    catch (...)
    {
        if (IsLive(live))
        {
            LOG_ERROR(*this, GetExceptionMessage(std::current_exception(), "Failed to apply response"));
            FailIo(it, std::current_exception());
        }
    }
    return false;
}

void CachePrefetchManager::ApplyResponse(RemoteRequest* request)
{
    RemoteStageProcResult& response = request->GetResponse();
    for (StageKeyRangeData& data : response.result.data)
    {
        const Clock::time_point start = Clock::now();
        const std::shared_ptr<LiveState> live = m_params.liveState;
        const uint64_t keys = data.GetData() ? data.GetData()->GetCount() : 0;
        const ApplyDataResult applied = m_params.localStore->ApplyData(&data, response.result.storeTime);
        if (m_params.cacheTimes->IsStaleDropActive() && !data.HasMore())
            m_params.registry->SetCacheTime(data.GetEntireRange(), m_params.cacheTimes->AdvanceCacheTime());
        if (!IsLive(live))
            return;
        if (applied.conflicts)
            response.conflicts = true;
        if (request->GetFetchType() == FetchType::ClientRequest)
        {
            ++m_performance.totalCacheFetchedRanges;
            m_performance.totalCacheFetchedRangesTime += MicrosecondsSince(start);
            m_performance.totalCacheFetchedKeys += keys;
        }
        else
        {
            ++m_performance.totalCachePrefetchedRanges;
            m_performance.totalCachePrefetchedRangesTime += MicrosecondsSince(start);
            m_performance.totalCachePrefetchedKeys += keys;
        }
        request->AwaitYield();
    }
}

void CachePrefetchManager::PostprocessResponse(RemoteRequest* request)
{
    const std::vector<StageKeyRangeData>& data = request->GetResponse().result.data;
    ExecuteGuarded(
        [&]
        {
            for (const auto& prefetcher : m_prefetchers)
                prefetcher->PostprocessResponse(request->GetPrefetchContext().Clone(), 4294967295u, data);
        },
        [this](const std::string& text)
        { LOG_ERROR(*this, "Failed to apply postprocess on response! Reason: ", text); },
        ExceptionDetails::Detailed);
}

bool CachePrefetchManager::ReissueIo(FetchIoIterator it, RemoteRequest* request)
{
    const auto age =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - it->frontendIos.front().startTime).count();
    const bool timedOut =
        age > m_params.frontendTimeout || DEBUG_CONDITION(DebugConditionNames::MetaStoreForceCacheFetchTimeout);
    if (!timedOut)
    {
        SendNextPartialRequest(it, request);
        return true;
    }
    LOG_WARNING(*this, "FetchRequest timeout: ", FetchRequestToString(request->GetFetchRequest()));
    if (request->GetFetchType() == FetchType::ClientRequest)
        ++m_performance.totalFailedCacheFetches;
    else
        ++m_performance.totalFailedCachePrefetches;
    FailTimedOutIo(it);
    return false;
}

void CachePrefetchManager::SendNextPartialRequest(FetchIoIterator it, RemoteRequest* request)
{
    const Tuple& cursor = request->GetResponse().result.cursor;
    LOG_DEBUG(*this, "FetchNextPartial: range=", cursor.ToPrettyString());
    auto next = std::make_unique<RemoteRequest>(*request);
    next->SetRequestCursor(cursor);
    // Installed before it starts (the completed request goes with the swap): an answer that arrives at
    // once, inside AsyncExecute, must find its fetch I/O.
    it->request = std::move(next);
    ++m_performance.activeRequests;
    it->request->AsyncExecute(GetLastSyncTime());
}

void CachePrefetchManager::FailTimedOutIo(FetchIoIterator it)
{
    FailIo(it, std::make_exception_ptr(MakeExceptionWrapper(TimeoutException("Fetching all partial request timed out"),
                                                            __PRETTY_FUNCTION__, __FILE__, __LINE__)));
}

void CachePrefetchManager::CompleteFetchIo(FetchIoIterator it, RemoteRequest* request)
{
    StageProcResult& response = request->GetResponse().result;
    RemoteStageProcResult answer;
    answer.result.result = response.result;
    answer.result.data = std::move(response.data);
    answer.result.cursor = response.cursor;
    answer.result.storeTime = response.storeTime;
    answer.conflicts = request->GetResponse().conflicts;
    std::vector<FrontendIo> frontends = RemoveFetchIo(it);
    TryCompleteFrontendIos(std::move(frontends), std::move(answer));
    NotifyIdleIfDrained();
}

void CachePrefetchManager::TryCompleteFrontendIos(std::vector<FrontendIo> frontends, RemoteStageProcResult result)
{
    std::stable_sort(frontends.begin(), frontends.end(),
                     [](const FrontendIo& a, const FrontendIo& b) { return a.cacheTime > b.cacheTime; });
    bool first = true;
    for (FrontendIo& frontend : frontends)
    {
        if (!frontend.query)
            continue;
        if (frontend.ranges.empty() || m_params.registry->IsRangeCached(frontend.ranges.front()))
        {
            Answer(frontend.query, first ? std::move(result) : WithoutData(result));
            first = false;
            continue;
        }
        std::unique_ptr<ResultQuery> query = std::move(frontend.query);
        // A caller that can be sent nowhere (an index range without a procedure) is released with an
        // empty answer instead of waiting until the cache closes; it then reads what the store holds.
        if (!SendClientRequestInternal(frontend.ranges, query, frontend.cacheTime))
            Answer(query, RemoteStageProcResult());
    }
}

void CachePrefetchManager::FailIo(FetchIoIterator it, std::exception_ptr error)
{
    std::vector<FrontendIo> frontends = RemoveFetchIo(it);
    for (FrontendIo& frontend : frontends)
        if (frontend.query)
            frontend.query->Reject(error);
    NotifyIdleIfDrained();
}

std::vector<CachePrefetchManager::FrontendIo> CachePrefetchManager::RemoveFetchIo(FetchIoIterator it)
{
    std::vector<FrontendIo> frontends = std::move(it->frontendIos);
    for (const FrontendIo& frontend : frontends)
        for (const BoxedRange& range : frontend.ranges)
        {
            // Only this fetch I/O's entries: a range registered first by another one keeps its entry.
            const auto entry = m_ioIndex.find(range);
            if (entry != m_ioIndex.end() && entry->second == it)
                m_ioIndex.erase(entry);
        }
    m_fetchIos.erase(it);
    return frontends;
}

void CachePrefetchManager::FetchRequestFailed(RemoteRequest* request, std::exception_ptr error)
{
    --m_performance.activeRequests;
    if (request->GetFetchType() == FetchType::ClientRequest)
        ++m_performance.totalFailedCacheFetches;
    else
        ++m_performance.totalFailedCachePrefetches;
    const FetchIoIterator it = FindFetchIo(request);
    if (it == m_fetchIos.end())
        return;
    const unsigned long long ticket = it->barrierTicket;
    FailIo(it, std::move(error));
    if (m_params.fetchBarrier)
        m_params.fetchBarrier->Release(ticket);
}

// Prefetcher context

bool CachePrefetchManager::IsRangeCached(const BoxedRange& range, uint32_t) const
{
    return m_params.registry->IsRangeCached(range);
}

std::unique_ptr<StageIterator> CachePrefetchManager::GetIterator(StageQuery* query) const
{
    query->stageFlags |= StageQuery::LOCAL_READ;
    return m_params.stageAccessor->GetIterator(*query);
}

void CachePrefetchManager::Prefetch(std::vector<BoxedRange>&& ranges, uint32_t, PrefetchContext context)
{
    // Offline the cache fetches nothing, ahead of use neither.
    if (!m_prefetchingEnabled || !m_remoteStore)
        return;
    ranges.erase(std::remove_if(ranges.begin(), ranges.end(),
                                [this](const BoxedRange& range) { return m_ioIndex.count(range) != 0; }),
                 ranges.end());
    if (ranges.empty())
        return;
    FetchRequest<BoxedRange> request = BuildFetchRequest(ranges);
    SendPrefetchRequest(std::move(request), std::move(ranges), context);
}

void CachePrefetchManager::SendPrefetchRequest(FetchRequest<BoxedRange>&& request, std::vector<BoxedRange>&& ranges,
                                               const PrefetchContext& context)
{
    for (const FetchIo& io : m_fetchIos)
        if (io.request->GetFetchRequest() == request)
            return;
    auto remote =
        std::make_unique<RemoteRequest>(this, this, m_remoteStore, FetchType::PrefetchRequest, std::move(request),
                                        m_params.maxFetchSize, m_params.liveState, context);
    AsyncSendRequest(std::move(remote), std::move(ranges), nullptr);
}
