#pragma once
// One exchange of the metadata cache with the hub: a range fetch or a stored-procedure call sent through
// the client actor's AwaitableSyncStoreAdapter, its answer collected into `response`, and its end told to
// the prefetch manager that made it (FetchRequestCompleted or FetchRequestFailed). It writes nothing and
// answers nobody; the manager does both.
//
//   priority      5 for a ClientRequest (a reader waits), -5 for a prefetch (through the throttler)
//   range fetch   a FetchQuery of the range, byte limit maxFetchSize, cursor requestCursor, the version
//                 given to AsyncExecute; its data set is appended to the response
//   procedure     ProcParams(name, arguments, requestCursor, maxFetchSize, unlimited keys, version); the
//                 procedure's answer replaces the response
//   continuation  a copy keeps what to send, the cursor and the execution count, with an empty response
//                 and no prefetch context; the manager sets its cursor and sends it
//
// A completion that arrives after the cache stage closed (LiveState 0) does nothing: the request and its
// manager may be gone, and the handler touches only the live state it shares. AwaitYield lets the actor
// serve its mailbox between the data sets of a prefetch and throws OperationCancelledException when the
// cache closed meanwhile. Used on the client actor's coroutines only; no locks.

#include <chrono>
#include <cstdint>
#include <memory>

#include "Common/Logger/Logger.h"
#include "Common/Tuple/Tuple.h"
#include "MetaStore/Common/BoxedRange.h"
#include "MetaStore/Common/StageProcResult.h"
#include "MetaStore/MetaStore/AwaitableSyncStoreAdapter.h"
#include "MetaStore/MetaStoreCache/CacheFetchRecords.h"
#include "MetaStore/MetaStoreCache/FetchRequest.h"
#include "MetaStore/MetaStoreCache/PrefetchContext.h"

class RemoteRequest
{
public:
    RemoteRequest(const Logger* logger, CachePrefetchManagerInternal* manager, AwaitableSyncStoreAdapter* remoteStore,
                  FetchType fetchType, FetchRequest<BoxedRange>&& fetchRequest, uint64_t maxFetchSize,
                  std::shared_ptr<LiveState> liveState, const PrefetchContext& context);
    // A continuation of `other`; see the header.
    RemoteRequest(const RemoteRequest& other);
    ~RemoteRequest() { *m_alive = false; }
    RemoteRequest& operator=(const RemoteRequest&) = delete;

    void AsyncExecute(const Version& version);
    void AwaitYield();

    FetchType GetFetchType() const { return m_fetchType; }
    const FetchRequest<BoxedRange>& GetFetchRequest() const { return m_fetchRequest; }
    RemoteStageProcResult& GetResponse() { return m_response; }
    const Tuple& GetRequestCursor() const { return m_requestCursor; }
    void SetRequestCursor(const Tuple& cursor) { m_requestCursor = cursor; }
    uint32_t GetExecutions() const { return m_executions; }
    std::chrono::steady_clock::time_point GetStartTime() const { return m_startTime; }
    const PrefetchContext& GetPrefetchContext() const { return m_prefetchContext; }
    uint64_t GetMaxFetchSize() const { return m_maxFetchSize; }

private:
    void FetchData(const BoxedRange& range, const Version& version);
    void InvokeProc(const FetchProcedureCall& call, const Version& version);
    void OnFetchCompleted(FutureMessage* message);
    void OnProcCompleted(FutureMessage* message, const ProcParams& params);
    MessagePriority GetPriority() const;

    Logger m_logger;
    CachePrefetchManagerInternal* m_manager;
    AwaitableSyncStoreAdapter* m_remoteStore;
    FetchType m_fetchType;
    FetchRequest<BoxedRange> m_fetchRequest;
    uint64_t m_maxFetchSize;
    Tuple m_requestCursor;
    RemoteStageProcResult m_response;
    std::shared_ptr<LiveState> m_liveState;
    uint32_t m_executions = 0;
    PrefetchContext m_prefetchContext;
    std::chrono::steady_clock::time_point m_startTime{};
    // Cleared when the request is destroyed: a completion arriving later touches nothing of it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
