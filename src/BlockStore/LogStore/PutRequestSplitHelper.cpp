#include "BlockStore/LogStore/PutRequestSplitHelper.h"

namespace BlockStore
{

bool PutRequestSplitHelper::ShouldSplit(const PutRequest& request)
{
    return request.blocks.size() > 1;
}

std::vector<PutRequest> PutRequestSplitHelper::SplitRequest(PutRequest* request)
{
    std::vector<PutRequest> pieces;
    pieces.reserve(request->blocks.size());
    for (Block& block : request->blocks)
    {
        PutRequest piece;
        piece.fileId = request->fileId;
        piece.flags = request->flags;
        piece.cryptoKey = request->cryptoKey;
        piece.blocks.push_back(std::move(block));
        pieces.push_back(std::move(piece));
    }
    request->blocks.clear();
    return pieces;
}

void PutRequestSplitHelper::FillBlockVersionsOutcome(const std::vector<PutRequest>& pieces, PutRequest* request)
{
    for (const PutRequest& piece : pieces)
        if (!piece.versions.empty())
            request->versions.push_back(piece.versions.front());
}

} // namespace BlockStore
