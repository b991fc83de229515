#pragma once
// BlockStore::PutRequestSplitHelper: the request manipulation of a put split into one put per block (the log
// store keeps one block per cloud object). Pure functions; PutRequestSplitter runs the pieces.
//
//   ShouldSplit               more than one block
//   SplitRequest              one piece per block in block order: file id, flags and crypto key copied,
//                             the block moved out of the request, no outcome, trailing flag false
//   FillBlockVersionsOutcome  the first outcome entry of each piece that has one, in piece order

#include <vector>

#include "BlockStore/Common/PutRequest.h"

namespace BlockStore
{

class PutRequestSplitHelper
{
public:
    static bool ShouldSplit(const PutRequest& request);
    // Leaves the request with its blocks moved out.
    static std::vector<PutRequest> SplitRequest(PutRequest* request);
    static void FillBlockVersionsOutcome(const std::vector<PutRequest>& pieces, PutRequest* request);
};

} // namespace BlockStore
