#pragma once
// BlockStore::PutRequestSplitter: runs a put of several blocks as one put per block, sent to a receiving
// block store actor (the log store itself) all at once, so that their uploads run in parallel and each
// becomes an ordinary write operation of its file. Built on the stack of the calling actor's coroutine,
// whose message priority the pieces carry; the calling coroutine is suspended until every piece has ended.
//
//   AwaitPut           false for a request of one block (the caller handles it); otherwise split, send,
//                      wait, and give the request the pieces' block versions in block order
//   AwaitSendRequests  start every piece's Put before awaiting any; then rethrow the failure of the first
//                      failed piece in block order (the others are not undone, the request's outcome
//                      stays empty)

#include <memory>
#include <vector>

#include "Actors/ActorRefBase.h"
#include "Actors/ResumableActor.h"
#include "BlockStore/Common/PutRequest.h"

namespace BlockStore
{

class PutRequestSplitter
{
public:
    explicit PutRequestSplitter(const ResumableActor& caller) : m_caller(caller) {}

    bool AwaitPut(PutRequest* request, const std::shared_ptr<ActorRefBase>& receiver) const;
    void AwaitSendRequests(std::vector<PutRequest>* pieces, const std::shared_ptr<ActorRefBase>& receiver) const;

private:
    const ResumableActor& m_caller;
};

} // namespace BlockStore
