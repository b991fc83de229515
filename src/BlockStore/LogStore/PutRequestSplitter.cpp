#include "BlockStore/LogStore/PutRequestSplitter.h"

#include "BlockStore/Common/BlockStoreBase.h"
#include "BlockStore/LogStore/PutRequestSplitHelper.h"

namespace BlockStore
{

bool PutRequestSplitter::AwaitPut(PutRequest* request, const std::shared_ptr<ActorRefBase>& receiver) const
{
    if (!PutRequestSplitHelper::ShouldSplit(*request))
        return false;
    // The pieces are destroyed however this ends, wiping their copies of the crypto key.
    std::vector<PutRequest> pieces = PutRequestSplitHelper::SplitRequest(request);
    AwaitSendRequests(&pieces, receiver);
    PutRequestSplitHelper::FillBlockVersionsOutcome(pieces, request);
    return true;
}

void PutRequestSplitter::AwaitSendRequests(std::vector<PutRequest>* pieces,
                                           const std::shared_ptr<ActorRefBase>& receiver) const
{
    std::vector<std::shared_ptr<Future<void>>> futures;
    futures.reserve(pieces->size());
    for (PutRequest& piece : *pieces)
        futures.push_back(m_caller.Async(m_caller.GetCurrentPriority(), receiver, &BlockStoreBase::Put, &piece));
    m_caller.AwaitAll(futures.begin(), futures.end());
    for (auto& future : futures)
        future->Get();
}

} // namespace BlockStore
