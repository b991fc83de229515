// Log store hot path beside its reference.
//
//   BM_ObjectPack      one put packed into its cloud object by the layout writer: the file's root is a
//                      level-2 descriptor over a full level-1 descriptor (both in the descriptor cache), so
//                      the object holds the header, two descriptor copies with the block's new pointer, the
//                      table's MD5 and the block (aux area and data)
//   BM_ObjectPack_Raw  the same bytes appended with memcpy into a buffer of the same size
//
// The gap is the descriptor copies, the pointer fix-ups and the MD5 of the table next to the block copy.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "BlockStore/Common/BlockBufferAllocator.h"
#include "BlockStore/LogStore/Helpers/LayoutWriteHelper.h"
#include "BlockStore/LogStore/Helpers/UncommittedLayout.h"
#include "Common/Buffers/MutableBuffer.h"
#include "Common/Logger/Logger.h"
#include "Metadata/FileLayout/FileLayoutManagerBase.h"
#include "ObjectLayout/ObjectSerializer.h"

namespace
{

using ObjectLayout::Descriptor;
using ObjectLayout::Pointer;

const FileId FILE_ID(Version(NodeId{1}, 42));

class FixedRoot : public FileLayoutManagerBase
{
public:
    explicit FixedRoot(Pointer root) : m_root(root) {}
    ObjectLayout::Info ReadLayoutInfo(const FileId&, uint32_t) override { return {m_root, {}, 0}; }
    Pointer ReadLayoutPointer(const FileId&, uint32_t) override { return m_root; }
    void WriteLayoutPointer(const FileId&, const Pointer&) override {}
    void AddGarbageMarker(const FileId&, const Pointer&) override {}
    void DeleteLayout(const FileId&) override {}

private:
    Pointer m_root;
};

struct PackWorld
{
    explicit PackWorld(size_t blockSize)
        : allocator(blockSize), cache(BlockStore::Layout::DESCRIPTOR_CACHE_CAPACITY), logger("Bench.LogStore")
    {
        Uuid old{};
        old.data[0] = 7;
        Descriptor root(2, FILE_ID, 0);
        root.SetPointer(0, Pointer(old, Pointer::DescriptorInfo{1, 0}, Version::Zero));
        Descriptor leaf(1, FILE_ID, 0);
        for (uint32_t i = 0; i < 128; ++i)
            leaf.Append(Pointer(old, Pointer::BlockInfo{1000 + i, 100}, Version(NodeId{1}, i + 1)));
        uint32_t headerSize = uint32_t(32 + ObjectLayout::DescriptorSerializer::CalculateSerializationSize(root) +
                                       ObjectLayout::DescriptorSerializer::CalculateSerializationSize(leaf));
        root.SetPointer(0, Pointer(old, Pointer::DescriptorInfo{1, headerSize}, Version::Zero));
        cache.Put({old, 0}, root);
        cache.Put({old, 1}, leaf);
        manager =
            std::make_unique<FixedRoot>(Pointer(old, Pointer::DescriptorInfo{0, headerSize}, Version(NodeId{1}, 200)));

        std::string data(blockSize, 'd');
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = char(i * 31);
        std::string aux(64, 'a');
        request.fileId = FILE_ID;
        request.blocks.emplace_back(64, BlockStore::BlockBuffer(MemRange(data.data(), data.size()),
                                                                MemRange(aux.data(), aux.size()), &allocator));
        id.data[0] = 9;
    }

    MemRange Pack(MutableBuffer* buffer)
    {
        BlockStore::Layout::UncommittedLayout layout;
        BlockStore::Layout::ManagerContext context(VolmarkV10, 1, "bucket", "", &logger, &cache, &layout, nullptr,
                                                   manager.get(), NodeId{3}, &stats, allocator.GetBlockSize());
        request.versions.clear();
        return BlockStore::LayoutWriteHelper::AwaitWrite(id, &request, buffer, &context);
    }

    BlockStore::BlockBufferAllocator allocator;
    BlockStore::Layout::DescriptorCache cache;
    Logger logger;
    BlockStore::Layout::LayoutStats stats;
    std::unique_ptr<FileLayoutManagerBase> manager;
    BlockStore::PutRequest request;
    Uuid id{};
};

void BM_ObjectPack(benchmark::State& state)
{
    PackWorld world(static_cast<size_t>(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state)
    {
        MutableBuffer buffer;
        MemRange object = world.Pack(&buffer);
        benchmark::DoNotOptimize(object.Data());
        bytes = object.Size();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_ObjectPack_Raw(benchmark::State& state)
{
    PackWorld world(static_cast<size_t>(state.range(0)));
    MutableBuffer reference;
    MemRange object = world.Pack(&reference);
    size_t tableEnd = object.Size() - world.request.blocks.front().buffer.GetRawBuffer().Size();
    std::string table(object.Data(), tableEnd);
    MemRange block = world.request.blocks.front().buffer.GetRawBuffer().ToMemRange();
    for (auto _ : state)
    {
        MutableBuffer buffer(table.size() + block.Size());
        std::memcpy(buffer.MutableData(), table.data(), table.size());
        std::memcpy(buffer.MutableData() + table.size(), block.Data(), block.Size());
        benchmark::DoNotOptimize(buffer.Data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(table.size() + block.Size()));
}

} // namespace

BENCHMARK(BM_ObjectPack)->Arg(256 << 10)->Arg(1 << 20);
BENCHMARK(BM_ObjectPack_Raw)->Arg(256 << 10)->Arg(1 << 20);
