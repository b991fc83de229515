// Request checks, the metadata-operation block and the metadata operation's stored form.

#include <gtest/gtest.h>

#include "BlockStore/Common/GetRequest.h"
#include "BlockStore/Common/MetadataOperations.h"
#include "Common/Tuple/ConstTuple.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;

namespace
{
BlockBufferAllocator& Allocator()
{
    static BlockBufferAllocator allocator(4096);
    return allocator;
}

Block DataBlock(uint32_t id, size_t size)
{
    Block block(id, BlockBuffer(size, &Allocator()));
    return block;
}

template <class... B> std::vector<Block> Vec(B&&... blocks)
{
    std::vector<Block> out;
    (out.push_back(std::move(blocks)), ...);
    return out;
}

PutRequest Request(std::vector<Block> blocks)
{
    PutRequest request;
    request.blocks = std::move(blocks);
    return request;
}

FileMetadataOperation SampleOperation()
{
    return FileMetadataOperation::BuildUpdated(11, 22, 33, 44, StorageTiering::TieringData{86400});
}
} // namespace

TEST(MetadataOperationsTest, RequestChecksLookAtTheLastBlockOnly)
{
    struct Case
    {
        const char* name;
        std::function<std::vector<Block>()> blocks;
        const char* putError;
        const char* truncateError;
    };
    auto meta = [] { return CreateMetadataOperationBlock(SampleOperation(), &Allocator()); };
    const char* ok = "<nothing thrown>";
    const std::vector<Case> cases = {
        {"one data block", [] { return Vec(DataBlock(0, 100)); }, ok, ok},
        {"metadata alone", [&] { return Vec(meta()); }, ok, ok},
        {"metadata after data", [&] { return Vec(DataBlock(0, 10), meta()); },
         "The metadata block should be alone in a put request", "The metadata block should be alone in a put request"},
        {"empty data block", [] { return Vec(DataBlock(7, 0)); }, "Only the metadata block can be empty", ok},
        {"no blocks", [] { return std::vector<Block>(); }, "Empty blocks", "Empty blocks"},
        {"empty first block", [] { return Vec(DataBlock(0, 0), DataBlock(1, 5)); }, ok, ok},
    };
    for (const auto& c : cases)
    {
        PutRequest put = Request(c.blocks());
        EXPECT_EQ(ThrownMessage([&] { CheckPutBlocks(&put); }), c.putError) << c.name;
        EXPECT_EQ(ThrownMessage([&] { CheckTruncateBlocks(&put); }), c.truncateError) << c.name;
    }
}

TEST(MetadataOperationsTest, MetadataBlockRoundTripAndAuxEdits)
{
    Block meta = CreateMetadataOperationBlock(SampleOperation(), &Allocator());
    EXPECT_EQ(meta.id, METADATA_BLOCK_ID);
    EXPECT_EQ(meta.buffer.Size(), 0u);
    size_t rawSize = 99;
    AuxDataHelper::DeserializeHeader(meta.buffer.GetAuxBuffer().ToMemRange(), &rawSize);
    EXPECT_EQ(rawSize, 0u);
    FileMetadataOperation back;
    ASSERT_TRUE(GetMetadataOperation(meta, &back));
    EXPECT_EQ(back, SampleOperation());
    EXPECT_TRUE(HasMetadataOperation(meta));
    PutRequest metaOnly = Request(Vec(std::move(meta)));
    EXPECT_TRUE(IsMetadataOperation(&metaOnly));

    auto plain = Block::MakeAllocNoAux(1, 10, &Allocator());
    EXPECT_FALSE(HasMetadataOperation(*plain));
    EXPECT_FALSE(HasMetadataOperation(Block(&Allocator())));

    plain->SetAuxData({{"compr_scheme", "lz4"}});
    SetMetadataOperation(plain.get(), SampleOperation());
    EXPECT_EQ(plain->GetAuxData().at("compr_scheme"), "lz4");
    EXPECT_TRUE(HasMetadataOperation(*plain));
    EXPECT_TRUE(RemoveMetadataOperation(plain.get()));
    EXPECT_EQ(plain->GetAuxData(), (AuxData{{"compr_scheme", "lz4"}}));

    // Without "metadata" nothing is rewritten: a raw-size field that differs from the buffer's stays.
    auto other = Block::MakeAllocNoAux(2, 10, &Allocator());
    other->buffer.GetAuxBuffer().Copy(AuxDataWriter::SerializeHeader({{"x", "y"}}, 77)->ToMemRange(), 0);
    const std::string before = other->buffer.GetAuxBuffer().ToString();
    EXPECT_FALSE(RemoveMetadataOperation(other.get()));
    EXPECT_EQ(other->buffer.GetAuxBuffer().ToString(), before);
}

TEST(MetadataOperationsTest, OperationFormsParseAndTruncateRefuses)
{
    const FileMetadataOperation op = SampleOperation();
    const std::string bytes = op.Serialize();
    const ConstTuple tuple(bytes);
    EXPECT_EQ(tuple.ElementCount(), 4u);
    EXPECT_EQ(tuple.Get(0).ScalarAsUint64(), 18446744073709551615ull);
    // Element 1: blockSize, createTime, updateTime.
    const std::string times = tuple.Get(1).TextAsString();
    ASSERT_EQ(times.size(), 24u);
    EXPECT_EQ(static_cast<uint8_t>(times[0]), 33);
    EXPECT_EQ(static_cast<uint8_t>(times[8]), 11);
    EXPECT_EQ(static_cast<uint8_t>(times[16]), 22);
    EXPECT_EQ(FileMetadataOperation::Deserialize(bytes), op);

    // The older forms: two elements (fileSize = blockSize) and three (no tiering data).
    const ConstTuple twoElements = tuple.SubTuple(0, 2);
    const FileMetadataOperation two = FileMetadataOperation::Deserialize(twoElements.ToString());
    EXPECT_EQ(two.fileSize, 33u);
    EXPECT_EQ(two.tieringData, StorageTiering::TieringData::Empty());
    const FileMetadataOperation three = FileMetadataOperation::Deserialize(tuple.SubTuple(0, 3).ToString());
    EXPECT_EQ(three.fileSize, 44u);
    EXPECT_EQ(three.tieringData, StorageTiering::TieringData::Empty());
    EXPECT_FALSE(three.truncate);

    FileMetadataOperation truncating = op;
    truncating.truncate = true;
    EXPECT_EQ(ThrownMessage([&] { truncating.Serialize(); }), "Assertion failed.");
    EXPECT_EQ(ThrownMessage([&] { FileMetadataOperation::Deserialize(tuple.SubTuple(0, 1).ToString()); }),
              "elementIndex too big");

    std::ostringstream text;
    text << op;
    EXPECT_EQ(text.str(), "FileMetadataOperation(updateTime=22, createTime=11, blockSize=33, fileSize=44, "
                          "truncate=0, TieringData(lastAccessDay=86400)))");
}

TEST(MetadataOperationsTest, GetRequestCopiesAreIndependent)
{
    auto copy = std::make_unique<GetRequest>();
    copy->cryptoKey = ToSecureString("0123456789abcdef0123456789abcdef");
    copy->flags = GetRequest::PREFETCH | GetRequest::NO_RETRY;
    copy->outcome.cachedFlags = {1, 0};
    copy->outcome.fetchedBytes = 9;
    GetRequest second(*copy);
    copy.reset();
    EXPECT_EQ(ToPlainString(second.cryptoKey), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(second.flags, 0x22u);
    EXPECT_EQ(second.outcome.cachedFlags, (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(second.outcome.fetchedBytes, 9u);
}
