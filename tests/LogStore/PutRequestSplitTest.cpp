// The request manipulation of a split put: one piece per block in block order, carrying the request's
// file id, flags and crypto key; the pieces' first versions become the request's outcome.

#include <gtest/gtest.h>

#include "BlockStore/Common/BlockBufferAllocator.h"
#include "BlockStore/LogStore/PutRequestSplitHelper.h"

using namespace BlockStore;

TEST(PutRequestSplitHelper, OnePiecePerBlockAndTheirVersionsInBlockOrder)
{
    BlockBufferAllocator allocator(4096);
    PutRequest request;
    request.fileId = FileId(Version(NodeId{2}, 40));
    request.flags = PutRequest::NO_RETRY;
    request.cryptoKey = ToSecureString("key");
    request.pinned = true;
    for (uint32_t block : {4u, 5u, 6u})
    {
        std::string data = "block" + std::to_string(block);
        request.blocks.emplace_back(block, BlockBuffer(MemRange(data.data(), data.size()), MemRange(), &allocator));
    }
    EXPECT_TRUE(PutRequestSplitHelper::ShouldSplit(request));

    std::vector<PutRequest> pieces = PutRequestSplitHelper::SplitRequest(&request);
    EXPECT_TRUE(request.blocks.empty());
    EXPECT_FALSE(PutRequestSplitHelper::ShouldSplit(request));
    ASSERT_EQ(pieces.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
    {
        const PutRequest& piece = pieces[i];
        EXPECT_EQ(piece.fileId, request.fileId);
        EXPECT_EQ(piece.flags, request.flags);
        EXPECT_EQ(piece.cryptoKey, request.cryptoKey);
        EXPECT_FALSE(piece.pinned);
        EXPECT_TRUE(piece.versions.empty());
        ASSERT_EQ(piece.blocks.size(), 1u);
        EXPECT_EQ(piece.blocks[0].id, 4 + i);
        EXPECT_EQ(piece.blocks[0].buffer.GetDataBuffer().ToMemRange().ToString(), "block" + std::to_string(4 + i));
        EXPECT_FALSE(PutRequestSplitHelper::ShouldSplit(piece));
    }

    // A piece without an outcome adds nothing; only the first entry of each counts.
    pieces[0].versions = {{4, Version(NodeId{3}, 7)}, {99, Version(NodeId{3}, 99)}};
    pieces[2].versions = {{6, Version(NodeId{3}, 9)}};
    PutRequestSplitHelper::FillBlockVersionsOutcome(pieces, &request);
    ASSERT_EQ(request.versions.size(), 2u);
    EXPECT_EQ(request.versions[0].blockId, 4u);
    EXPECT_EQ(request.versions[0].version, Version(NodeId{3}, 7));
    EXPECT_EQ(request.versions[1].blockId, 6u);
}
