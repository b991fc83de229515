#pragma once
// The client metadata store actor's face towards the hub's store service ("RemoteKeystore"), handed to
// the stages that need the hub (synchronizer, cache) through the store's SetSyncStoreAdapter.
//
// Plain calls, made only from code running on the client actor (its stages, inside a call it serves):
//   Async*   send the call and return at once; `callback` runs once on the client actor with the completed
//            future (Future<FetchResult> / Future<ApplyDataResult> / Future<StageProcResult>), or at once
//            inside the call when the future is complete already. An exception escaping the callback is
//            logged and dropped. Fetches and procedure calls below priority 0 go through the actor's
//            throttler (at most four in flight, the rest wait in arrival order); everything else is sent
//            at once.
//   Await*   send the call at the priority of the message being served and suspend until the answer;
//            return it or rethrow the remote failure.
// ApplyData borrows `data`: the caller keeps it alive until the call has completed.

#include "Actors/FutureMessage.h"
#include "Actors/MessagePriority.h"
#include "MetaStore/Common/SyncStore.h"

class AwaitableSyncStoreAdapter
{
public:
    virtual ~AwaitableSyncStoreAdapter() = default;
    virtual void AsyncRemoteFetchData(MessagePriority priority, const FetchQuery& query,
                                      FutureMessage::CompleteCallback callback) = 0;
    virtual void AsyncRemoteApplyData(MessagePriority priority, StageKeyRangeData* data, const StageStoreTime& time,
                                      FutureMessage::CompleteCallback callback) = 0;
    virtual void AsyncRemoteInvokeProc(MessagePriority priority, const ProcParams& params,
                                       FutureMessage::CompleteCallback callback) = 0;
    virtual FetchResult AwaitRemoteFetchData(const FetchQuery& query) = 0;
    virtual ApplyDataResult AwaitRemoteApplyData(StageKeyRangeData* data, const StageStoreTime& time) = 0;
    virtual StageProcResult AwaitRemoteInvokeProc(const ProcParams& params) = 0;
};
