#pragma once
// A scripted stage below the data cache, standing in for the log store: it keeps the blocks put (data,
// aux entries and a version per block), answers gets and version questions from them, and journals each
// call as text ("get [0, 4)", "put 1 3", "truncate 1 5", "delete 1"). The script, set while the actor is
// idle, decides failures (gets whose first block is listed, puts of listed blocks, optionally as
// DependentOperationException), blocks left out of answers, and whether gets report versions.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Actors/CallableActor.h"
#include "Actors/ResumableActor.h"
#include "BlockStore/Common/BlockBuffer.h"
#include "BlockStore/Common/BlockStoreBase.h"
#include "BlockStore/Common/BlockVersion.h"
#include "Common/Buffers/Range.h"
#include "Common/Exception/CommonExceptions.h"
#include "ObjectStore/ObjectStoreExceptions.h"
#include "TestSupport/GateActor.h"

namespace CacheTest
{

struct BackendBlock
{
    std::string data;
    BlockStore::AuxData aux;
    Version version;
};

class BackendDouble : public CallableActor<BlockStore::BlockStoreBase, BlockStore::BlockStoreAux>
{
public:
    explicit BackendDouble(BlockStore::BlockBufferAllocator* allocator) : m_allocator(allocator) {}

    void Put(BlockStore::PutRequest* request) override
    {
        for (BlockStore::Block& block : request->blocks)
        {
            journal.push_back("put " + std::to_string(request->fileId.GetVersion().GetValue()) + " " +
                              std::to_string(block.id));
            if (gate && holdPuts.count(block.id))
            {
                {
                    std::lock_guard lock(m_heldMutex);
                    ++m_held;
                }
                m_heldChanged.notify_all();
                CurrentActor()->Await(MessagePriority::Normal, gate, &GateBase::Wait, 0);
            }
            if (failPuts.count(block.id))
            {
                if (dependentFailures)
                    VELOR_THROW(DependentOperationException());
                VELOR_THROW(IoException("put failed below"));
            }
            Store(request->fileId, block);
            request->versions.push_back(BlockStore::BlockVersion{block.id, files[request->fileId][block.id].version});
            ++answered;
        }
    }
    std::vector<BlockStore::Block> Get(BlockStore::GetRequest* request) override
    {
        journal.push_back("get [" + std::to_string(request->blocks.begin) + ", " + std::to_string(request->blocks.end) +
                          ")");
        if (failGets.count(request->blocks.begin))
            VELOR_THROW(IoException("get failed below"));
        std::vector<BlockStore::Block> blocks;
        auto file = files.find(request->fileId);
        for (uint32_t id = request->blocks.begin; id < request->blocks.end && file != files.end(); ++id)
        {
            auto found = file->second.find(id);
            if (found == file->second.end() || omit.count(id))
                continue;
            BlockStore::Block block(id,
                                    BlockStore::BlockBuffer(ToMemRange(found->second.data), MemRange(), m_allocator));
            block.SetAuxData(found->second.aux);
            blocks.push_back(std::move(block));
            if (giveVersions)
                request->outcome.versions.push_back(BlockStore::BlockVersion{id, found->second.version});
        }
        return blocks;
    }
    void Truncate(BlockStore::TruncateRequest* request) override
    {
        const uint32_t from = request->blocks.empty() ? 0 : request->blocks.front().id;
        journal.push_back("truncate " + std::to_string(request->fileId.GetVersion().GetValue()) + " " +
                          std::to_string(from));
        auto& file = files[request->fileId];
        file.erase(file.lower_bound(from), file.end());
    }
    void Delete(const FileId& fileId) override
    {
        journal.push_back("delete " + std::to_string(fileId.GetVersion().GetValue()));
        files.erase(fileId);
    }
    void FlushAll() override { journal.push_back("flushAll"); }
    void Flush(const BlockStore::VecINodeIds&) override { journal.push_back("flush"); }
    void GetBlockVersions(BlockStore::BlockVersionRequest* request) override
    {
        auto file = files.find(request->fileId);
        for (BlockStore::BlockVersion& entry : request->versions)
        {
            if (file == files.end())
                continue;
            auto found = file->second.find(entry.blockId);
            if (found != file->second.end())
                entry.version = found->second.version;
        }
    }

    // Stores a block as a put from another machine would.
    void Store(const FileId& fileId, const BlockStore::Block& block)
    {
        BackendBlock& stored = files[fileId][block.id];
        const BasicMutableBuffer data = block.buffer.GetDataBuffer();
        stored.data.assign(data.Data(), data.Size());
        stored.aux = block.GetAuxData();
        stored.version = Version(NodeId{9}, ++m_versions);
        if (onStored)
            onStored(fileId, block.id, stored);
    }
    // Puts a block below as an earlier run of the stage left it, with its version.
    void Preload(const FileId& fileId, uint32_t id, BackendBlock block)
    {
        m_versions = std::max(m_versions, block.version.GetValue());
        files[fileId][id] = std::move(block);
    }
    // Hears every block stored, on the storing thread.
    std::function<void(const FileId&, uint32_t, const BackendBlock&)> onStored;

    std::map<FileId, std::map<uint32_t, BackendBlock>> files;
    std::vector<std::string> journal;
    std::set<uint32_t> failGets;
    std::set<uint32_t> failPuts;
    std::set<uint32_t> omit;
    // Puts of these blocks wait for the gate first.
    std::set<uint32_t> holdPuts;
    // Puts that reached the gate so far, and a wait until `count` have (from any thread).
    int Held()
    {
        std::lock_guard lock(m_heldMutex);
        return m_held;
    }
    void AwaitHeld(int count)
    {
        std::unique_lock lock(m_heldMutex);
        m_heldChanged.wait(lock, [&] { return m_held >= count; });
    }
    ActorRef gate;
    bool dependentFailures = false;
    std::atomic<int> answered{0};
    bool giveVersions = true;

private:
    std::mutex m_heldMutex;
    std::condition_variable m_heldChanged;
    int m_held = 0;
    BlockStore::BlockBufferAllocator* m_allocator;
    uint64_t m_versions = 0;
};

} // namespace CacheTest
