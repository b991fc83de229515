// libFuzzer target for the cloud object format as the log store reads it. Two real three-level trees are
// written through the layout writer into an in-process object map: one of the newest layout, read as it
// is, and one written by a VolmarkV7 volmark (layout 2), read by a later format with the V2-to-V3 healing
// strategy. An input is one byte of choices followed by the bytes that replace the tree's root object
// (with a matching MD5 when asked, so that mutations reach the table). Then, with a cold descriptor cache,
// several blocks are located from the root pointer and the root object is healed directly.
//
// Every failure must be an exception of the layout code; a bad_alloc, a read buffer larger than the
// largest descriptor table, a located block larger than the largest stored block, a walk that reads out
// of bounds (AddressSanitizer) or an allocation above the fuzzer's -malloc_limit_mb is a bug.
//
// With VELOR_LAYOUT_FUZZ_SEEDS set to a directory, the binary makes it hold exactly the two root objects
// as seed inputs and exits.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "BlockStore/Common/BlockBufferAllocator.h"
#include "BlockStore/Common/PutRequest.h"
#include "BlockStore/LogStore/Helpers/LayoutHealHelper.h"
#include "BlockStore/LogStore/Helpers/LayoutReadHelper.h"
#include "BlockStore/LogStore/Helpers/LayoutWriteHelper.h"
#include "BlockStore/LogStore/Helpers/UncommittedLayout.h"
#include "BlockStore/LogStore/ObjectStoreAccessor.h"
#include "Common/Logger/Logger.h"
#include "Metadata/FileLayout/FileLayoutManagerBase.h"
#include "Metadata/FileLayout/LayoutKvHelperBase.h"
#include "ObjectLayout/ObjectSerializer.h"
#include "ObjectStore/ObjectStoreExceptions.h"

namespace
{

using ObjectLayout::ObjectSerializer;
using ObjectLayout::Pointer;

constexpr uint64_t BLOCK_SIZE = 4096;
const FileId FILE_ID(Version(NodeId{1}, 91));
const uint32_t WRITTEN[] = {0, 1, 20000, 20001};
const uint32_t LOCATED[] = {0, 1, 5, 16384, 20000, 20001, 2097152};

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "layout fuzz: %s\n", what);
    std::abort();
}

std::string Key(const Uuid& id)
{
    return ObjectLayout::LayoutKvHelperBase::CreateObjectKey(id, "prefix");
}

// The objects by key; a read fills the caller's buffer from the offset as a store does.
class MapStore : public BlockStore::ObjectStoreAccessor
{
public:
    MemRange GetObject(const std::string&, const std::string& key, BasicMutableBuffer* buffer, uint64_t offset,
                       GetObjectOptions) override
    {
        if (buffer->Size() > ObjectSerializer::MAX_HEADER_SIZE)
            Fail("a read buffer larger than the largest descriptor table");
        auto found = objects.find(key);
        if (found == objects.end())
            throw ObjectStoreException("No such object");
        const std::string& object = found->second;
        if (offset >= object.size())
            return MemRange(buffer->Data(), 0);
        size_t size = std::min<uint64_t>(buffer->Size(), object.size() - offset);
        std::memcpy(buffer->MutableData(), object.data() + offset, size);
        return MemRange(buffer->Data(), size);
    }
    void PutObject(const std::string&, const std::string& key, MemRange data, ObjectStoreRetryStrategy) override
    {
        objects[key] = data.ToString();
    }

    std::map<std::string, std::string> objects;
};

class RootRecords : public FileLayoutManagerBase
{
public:
    ObjectLayout::Info ReadLayoutInfo(const FileId& fileId, uint32_t snapshotId) override
    {
        ObjectLayout::Info info;
        info.rootPointer = ReadLayoutPointer(fileId, snapshotId);
        return info;
    }
    Pointer ReadLayoutPointer(const FileId& fileId, uint32_t) override
    {
        auto found = roots.find(fileId);
        return found == roots.end() ? Pointer() : found->second;
    }
    void WriteLayoutPointer(const FileId& fileId, const Pointer& pointer) override { roots[fileId] = pointer; }
    void AddGarbageMarker(const FileId&, const Pointer&) override {}
    void DeleteLayout(const FileId& fileId) override { roots.erase(fileId); }

    std::map<FileId, Pointer> roots;
};

const Logger& QuietLogger()
{
    static const Logger logger = []
    {
        Logger made("LayoutFuzz");
        made.GetPocoLogger().setLevel(Poco::Message::PRIO_FATAL);
        return made;
    }();
    return logger;
}

// One tree as written: its objects, its root pointer and the volmark that reads it.
struct World
{
    VolmarkVersion readAt;
    bool heal;
    std::map<std::string, std::string> objects;
    Pointer root;
};

World Build(VolmarkVersion writtenAt, VolmarkVersion readAt, bool heal)
{
    BlockStore::BlockBufferAllocator allocator(BLOCK_SIZE);
    MapStore store;
    RootRecords records;
    BlockStore::Layout::DescriptorCache cache(BlockStore::Layout::DESCRIPTOR_CACHE_CAPACITY);
    BlockStore::Layout::LayoutStats stats;
    UuidGenerator generator;
    uint64_t contexts = 0;
    for (uint32_t block : WRITTEN)
    {
        std::string aux(16, '\0');
        std::memcpy(aux.data(), &block, sizeof(block));
        std::string data = "block " + std::to_string(block);
        BlockStore::PutRequest request;
        request.fileId = FILE_ID;
        request.blocks.emplace_back(block, BlockStore::BlockBuffer(MemRange(data.data(), data.size()),
                                                                   MemRange(aux.data(), aux.size()), &allocator));
        BlockStore::Layout::UncommittedLayout layout;
        BlockStore::Layout::ManagerContext context(writtenAt, ++contexts, "bucket", "prefix", &QuietLogger(), &cache,
                                                   &layout, &store, &records, NodeId{3}, &stats, BLOCK_SIZE);
        MutableBuffer buffer;
        Uuid id = generator.Generate();
        MemRange range = BlockStore::LayoutWriteHelper::AwaitWrite(id, &request, &buffer, &context);
        store.PutObject("bucket", Key(id), range, ObjectStoreRetryStrategy::NoRetry);
        BlockStore::LayoutWriteHelper::AwaitCommit(FILE_ID, &context);
    }
    World world{readAt, heal, std::move(store.objects), records.roots.at(FILE_ID)};
    if (!world.root.IsDescr())
        Fail("the written tree has no descriptor root");
    return world;
}

const std::vector<World>& Worlds()
{
    static const std::vector<World> worlds = []
    {
        std::vector<World> made;
        made.push_back(Build(VolmarkV10, VolmarkV10, false));
        made.push_back(Build(VolmarkV7, VolmarkV8, true));
        return made;
    }();
    return worlds;
}

// Replaces the directory's contents, so that every run starts from the same corpus.
void WriteSeeds(const char* directory)
{
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    const std::vector<World>& worlds = Worlds();
    for (size_t i = 0; i < worlds.size(); ++i)
    {
        std::string path = std::string(directory) + "/root-object-" + std::to_string(i);
        std::ofstream out(path, std::ios::binary);
        out.put(char(0x02 | i));
        out << worlds[i].objects.at(Key(worlds[i].root.physId));
        if (!out)
            Fail("cannot write a seed");
    }
}

void Run(const World& world, const uint8_t* data, size_t size)
{
    uint8_t choices = data[0];
    std::string object(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((choices & 0x02) && object.size() >= ObjectSerializer::SERIALIZATION_HEADER_SIZE)
    {
        uint32_t dataOffset = 0;
        std::memcpy(&dataOffset, object.data() + 4, 4);
        if (dataOffset >= ObjectSerializer::SERIALIZATION_HEADER_SIZE && dataOffset <= object.size())
            ObjectLayout::CalculateMD5(object.data() + ObjectSerializer::SERIALIZATION_HEADER_SIZE,
                                       dataOffset - ObjectSerializer::SERIALIZATION_HEADER_SIZE,
                                       reinterpret_cast<unsigned char*>(&object[ObjectSerializer::MD5_OFFSET]));
    }
    MapStore store;
    store.objects = world.objects;
    store.objects[Key(world.root.physId)] = object;
    RootRecords records;
    records.roots[FILE_ID] = world.root;
    BlockStore::Layout::DescriptorCache cache(BlockStore::Layout::DESCRIPTOR_CACHE_CAPACITY);
    BlockStore::Layout::LayoutStats stats;
    std::optional<BlockStore::HealingStrategy> healing;
    if (world.heal)
        healing = BlockStore::CreateObjectLayoutV2ToV3Upgrader();
    BlockStore::Layout::ManagerContext context(world.readAt, 1, "bucket", "prefix", &QuietLogger(), &cache, nullptr,
                                               &store, &records, NodeId{3}, &stats, BLOCK_SIZE, healing);
    for (uint32_t block : LOCATED)
    {
        try
        {
            bool end = false;
            BlockStore::BlockLayout layout = BlockStore::LayoutReadHelper::ReadBlockLayoutDescriptorRootPointer(
                world.root, block, &end, &context, ObjectStoreRetryStrategy::NoRetry);
            if (layout.size > context.MaxStoredBlockSize())
                Fail("a located block larger than the largest stored block");
        }
        catch (const std::bad_alloc&)
        {
            Fail("bad_alloc while locating a block");
        }
        catch (const std::exception&)
        {
        }
    }
    // Healing asked directly, as a failed fetch asks it, and once more with the cache it left.
    for (int pass = 0; pass < 2; ++pass)
    {
        try
        {
            BlockStore::LayoutHealHelper::TryHeal(world.root, BlockStore::CreateObjectLayoutV2ToV3Upgrader(), &context,
                                                  ObjectStoreRetryStrategy::NoRetry);
        }
        catch (const std::bad_alloc&)
        {
            Fail("bad_alloc while healing");
        }
        catch (const std::exception&)
        {
            Fail("healing threw instead of reporting a failure");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* seeds = std::getenv("VELOR_LAYOUT_FUZZ_SEEDS"))
    {
        WriteSeeds(seeds);
        std::exit(0);
    }
    Worlds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::vector<World>& worlds = Worlds();
    Run(worlds[data[0] & 1], data, size);
    return 0;
}
