#pragma once
// The records that the metadata cache's fetch path passes between its parts:
//
//   LiveState                      one byte behind a shared pointer, 1 while the cache stage is open and 0
//                                  after it closed; every part that can finish work after the close (the
//                                  accessor, the prefetch manager, each remote request and its completion)
//                                  keeps a share and tests it before touching the stage's objects. A new
//                                  one is made at every open, so work holding the old one still sees 0.
//   FetchType (StageStoreTime.h)   the origin of a remote request: a waiting reader or procedure caller
//                                  (ClientRequest 0) or a prefetch nobody waits for (PrefetchRequest 1)
//   CachePrefetchManagerInternal   how a remote request reports its end to the manager that made it
//
// Work abandoned because the cache closes ends with OperationCancelledException "Operation cancelled".

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "MetaStore/Common/StageStoreTime.h"

using LiveState = uint8_t;

// True when the state is absent or open.
inline bool IsLive(const std::shared_ptr<LiveState>& state)
{
    return !state || *state != 0;
}

inline const char* FetchTypeText(FetchType type)
{
    return type == FetchType::ClientRequest ? "ClientRequest" : "PrefetchRequest";
}

class RemoteRequest;

class CachePrefetchManagerInternal
{
public:
    virtual ~CachePrefetchManagerInternal() = default;
    virtual void FetchRequestCompleted(RemoteRequest* request) = 0;
    virtual void FetchRequestFailed(RemoteRequest* request, std::exception_ptr error) = 0;
};
