#pragma once
// A small world for the layout helpers: the in-memory object store actor (called blocking from the test
// thread), a file layout manager double over plain maps that records what it was asked and can fail on
// request, the descriptor cache and statistics, and one-call helpers for a write, a truncation, a
// deletion and a read of one block.

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Actors/ActorFace.h"
#include "Actors/ActorSystem.h"
#include "BlockStore/Common/BlockBufferAllocator.h"
#include "BlockStore/LogStore/Helpers/LayoutReadHelper.h"
#include "BlockStore/LogStore/Helpers/LayoutRootHelper.h"
#include "BlockStore/LogStore/Helpers/LayoutTruncateHelper.h"
#include "BlockStore/LogStore/Helpers/LayoutWriteHelper.h"
#include "BlockStore/LogStore/Helpers/LayoutWriteHelperV3.h"
#include "BlockStore/LogStore/Helpers/UncommittedLayout.h"
#include "BlockStore/LogStore/ObjectStoreAccessor.h"
#include "Common/Logger/Logger.h"
#include "Metadata/FileLayout/FileLayoutManagerBase.h"
#include "Metadata/FileLayout/LayoutKvHelperBase.h"
#include "ObjectStore/Interfaces/ObjectStore.h"
#include "ObjectStore/MemObjectStore/MemObjectStore.h"

namespace LayoutTest
{

using Pointer = ObjectLayout::Pointer;

class FileLayoutManagerDouble : public FileLayoutManagerBase
{
public:
    ObjectLayout::Info ReadLayoutInfo(const FileId& fileId, uint32_t snapshotId) override
    {
        ObjectLayout::Info info;
        auto base = bases.find(fileId);
        if (base != bases.end())
        {
            info.basePointer = base->second.first;
            info.extFileSize = base->second.second;
        }
        Pointer root = ReadLayoutPointer(fileId, snapshotId);
        if (!root.IsUninitialized())
            info.rootPointer = root;
        return info;
    }
    Pointer ReadLayoutPointer(const FileId& fileId, uint32_t) override
    {
        auto found = roots.find(fileId);
        return found == roots.end() ? Pointer() : found->second;
    }
    void WriteLayoutPointer(const FileId& fileId, const Pointer& pointer) override
    {
        if (failWrites > 0)
        {
            --failWrites;
            throw std::runtime_error("key store write failed");
        }
        roots[fileId] = pointer;
        ++rootWrites;
    }
    void AddGarbageMarker(const FileId& fileId, const Pointer& pointer) override
    {
        markers.emplace_back(fileId, pointer);
    }
    void DeleteLayout(const FileId& fileId) override { roots.erase(fileId); }

    std::map<FileId, Pointer> roots;
    // The external file a file was created from, with its size.
    std::map<FileId, std::pair<ObjectLayout::BasePointer, uint64_t>> bases;
    std::vector<std::pair<FileId, Pointer>> markers;
    int failWrites = 0;
    int rootWrites = 0;
};

using StoreFace = ActorFace<BlockingCall, ObjectStore>;

// The accessor over the memory store actor; counts the reads.
class MemStoreAccessor : public BlockStore::ObjectStoreAccessor
{
public:
    explicit MemStoreAccessor(std::shared_ptr<ActorRefBase> actor) : m_store(actor) {}
    MemRange GetObject(const std::string& bucket, const std::string& key, BasicMutableBuffer* buffer, uint64_t offset,
                       GetObjectOptions options) override
    {
        ++gets;
        largestBuffer = std::max<uint64_t>(largestBuffer, buffer->Size());
        if (failGets)
            failGets();
        return m_store.GetObject(bucket, key, buffer, offset, options);
    }
    void PutObject(const std::string& bucket, const std::string& key, MemRange data,
                   ObjectStoreRetryStrategy retry) override
    {
        m_store.PutObject(bucket, key, data, retry);
    }

    int gets = 0;
    // The largest buffer a read was asked to fill.
    uint64_t largestBuffer = 0;
    std::function<void()> failGets;

private:
    StoreFace m_store;
};

class Harness
{
public:
    static constexpr uint64_t BLOCK_SIZE = 4096;

    explicit Harness(VolmarkVersion volmark = VolmarkV10)
        : volmark(volmark), logger("LogStoreTest"), allocator(BLOCK_SIZE),
          cache(std::make_unique<BlockStore::Layout::DescriptorCache>(BlockStore::Layout::DESCRIPTOR_CACHE_CAPACITY))
    {
        storeActor = system.CreateActorOf("MemObjectStore", [] { return new MemObjectStore("bucket"); });
        accessor = std::make_unique<MemStoreAccessor>(storeActor);
    }
    ~Harness() { system.Destroy(30); }

    BlockStore::Layout::ManagerContext Context(BlockStore::Layout::UncommittedLayout* layout)
    {
        return BlockStore::Layout::ManagerContext(volmark, ++contexts, "bucket", "prefix", &logger, cache.get(), layout,
                                                  accessor.get(), &manager, NodeId{3}, &stats, BLOCK_SIZE, healing);
    }

    // A block whose aux area carries the block id and whose data is `bytes`.
    BlockStore::Block MakeBlock(uint32_t id, const std::string& bytes)
    {
        std::string aux(16, '\0');
        std::memcpy(aux.data(), &id, sizeof(id));
        BlockStore::BlockBuffer buffer(MemRange(bytes.data(), bytes.size()), MemRange(aux.data(), aux.size()),
                                       &allocator);
        return BlockStore::Block(id, std::move(buffer));
    }

    // One put through write and commit; returns the version given to the block.
    Version Write(const FileId& file, uint32_t block, const std::string& bytes)
    {
        BlockStore::PutRequest request;
        request.fileId = file;
        request.blocks.push_back(MakeBlock(block, bytes));
        BlockStore::Layout::UncommittedLayout layout;
        auto context = Context(&layout);
        MutableBuffer buffer;
        Uuid id = generator.Generate();
        MemRange range = volmark > VolmarkV3
                             ? BlockStore::LayoutWriteHelper::AwaitWrite(id, &request, &buffer, &context)
                             : BlockStore::LayoutWriteHelperV3::AwaitWrite(id, &request, &buffer, &context);
        accessor->PutObject("bucket", ObjectLayout::LayoutKvHelperBase::CreateObjectKey(id, "prefix"), range,
                            ObjectStoreRetryStrategy::NoRetry);
        BlockStore::LayoutWriteHelper::AwaitCommit(file, &context);
        return request.versions.at(0).version;
    }

    // Returns whether an object was uploaded.
    bool Truncate(const FileId& file, uint32_t count)
    {
        BlockStore::Layout::UncommittedLayout layout;
        auto context = Context(&layout);
        MutableBuffer buffer;
        Uuid id = generator.Generate();
        MemRange range = BlockStore::LayoutTruncateHelper::AwaitTruncate(id, file, count, &buffer, &context);
        if (!range.IsEmpty())
            accessor->PutObject("bucket", ObjectLayout::LayoutKvHelperBase::CreateObjectKey(id, "prefix"), range,
                                ObjectStoreRetryStrategy::NoRetry);
        BlockStore::LayoutWriteHelper::AwaitCommit(file, &context);
        return !range.IsEmpty();
    }

    void Delete(const FileId& file)
    {
        BlockStore::Layout::UncommittedLayout layout;
        auto context = Context(&layout);
        BlockStore::LayoutRootHelper::AwaitDelete(file, &context);
    }

    BlockStore::BlockLayout Locate(const FileId& file, uint32_t block)
    {
        auto context = Context(nullptr);
        BlockStore::GetRequest request;
        request.fileId = file;
        request.blocks = BlockStore::BlockInterval(block, block + 1);
        ObjectLayout::Info info = manager.ReadLayoutInfo(file, FileLayoutManagerBase::LIVE_SNAPSHOT);
        auto blocks = BlockStore::LayoutReadHelper::ReadLayout(info, request, &context);
        if (blocks.empty())
            return BlockStore::BlockLayout{block, Uuid{}, 0, 0, Version::Zero};
        return blocks.front();
    }

    // The data of a block as stored (empty for a hole); checks the stored aux names the block.
    std::string Read(const FileId& file, uint32_t block, std::string* failure)
    {
        BlockStore::BlockLayout layout = Locate(file, block);
        if (layout.physId.is_nil())
            return {};
        std::string bytes(layout.size, '\0');
        BasicMutableBuffer buffer(bytes.data(), bytes.size());
        MemRange range =
            accessor->GetObject("bucket", ObjectLayout::LayoutKvHelperBase::CreateObjectKey(layout.physId, "prefix"),
                                &buffer, layout.offset, GetObjectOptions());
        uint32_t stored = 0;
        if (range.Size() != layout.size || range.Size() < 1024)
            *failure = "short read of block " + std::to_string(block);
        else if (std::memcpy(&stored, bytes.data(), sizeof(stored)), stored != block)
            *failure = "block " + std::to_string(block) + " names an object holding block " + std::to_string(stored);
        return range.Size() >= 1024 ? bytes.substr(1024) : std::string();
    }

    void ColdCache()
    {
        cache = std::make_unique<BlockStore::Layout::DescriptorCache>(BlockStore::Layout::DESCRIPTOR_CACHE_CAPACITY);
    }

    VolmarkVersion volmark;
    Logger logger;
    ActorSystem system;
    std::shared_ptr<ActorRefBase> storeActor;
    std::unique_ptr<MemStoreAccessor> accessor;
    FileLayoutManagerDouble manager;
    BlockStore::BlockBufferAllocator allocator;
    std::unique_ptr<BlockStore::Layout::DescriptorCache> cache;
    BlockStore::Layout::LayoutStats stats;
    UuidGenerator generator;
    uint64_t contexts = 0;
    std::optional<BlockStore::HealingStrategy> healing;
};

} // namespace LayoutTest
