#pragma once
// Doubles of the file store tests:
//   ChainModel      the block chain below the file store as a map of stored blocks per file, with the data
//                   cache's truncate rule (the truncated block replaces everything from its id on; an
//                   empty one drops its id too); keeps the last metadata operation put per file (what the
//                   data cache would report after the upload) and can hold gets, puts, truncates and
//                   deletes until the test releases them
//   MetaStoreModel  the metadata store actor: a materialising in-memory tuple store plus the observer,
//                   eviction and conflict registrations, each call logged in order
//   TimeSyncDouble  the time sync actor's registrations, logged
//   Harness         an actor system, the three doubles and a file store actor (or the in-memory store)

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Actors/ActorSystem.h"
#include "Actors/CallableActor.h"
#include "Actors/ExternCall.h"
#include "Actors/NotificationEvent.h"
#include "BlockStore/Common/BlockStoreBase.h"
#include "BlockStore/Common/MetadataOperations.h"
#include "Common/Time/TimeSync.h"
#include "FileStore/FileStore/FileStoreActor.h"
#include "MetaStore/Common/SharedInterfaces.h"
#include "MetaStore/MetaStore/MetaStoreInterfaces.h"
#include "TestSupport/MaterializingTupleStore.h"

namespace FileStoreTest
{

inline ActorSystem& System()
{
    static ActorSystem system;
    return system;
}

inline std::string Unique(const std::string& base)
{
    static std::atomic<int> counter{0};
    return base + std::to_string(counter++);
}

class HoldControl
{
public:
    virtual ~HoldControl() = default;
    // Calls of the named operation ("Get", "Put", "Truncate", "Delete") that arrive while held wait.
    virtual void Hold(std::string operation, bool hold) = 0;
    virtual void Release() = 0;
};

class ChainModel : public CallableActor<BlockStore::BlockStoreBase, HoldControl>
{
public:
    explicit ChainModel(BlockStore::BlockBufferAllocator* allocator) : m_allocator(allocator) {}
    ~ChainModel() override
    {
        if (onDestroyed)
            onDestroyed();
    }

    void Put(BlockStore::PutRequest* request) override
    {
        Arrive("Put");
        std::lock_guard lock(m_mutex);
        lastPutOperations.clear();
        for (const BlockStore::Block& block : request->blocks)
        {
            FileMetadataOperation op;
            if (BlockStore::GetMetadataOperation(block, &op))
            {
                m_lastOperation[request->fileId] = op;
                lastPutOperations.push_back(op);
            }
            if (block.id != BlockStore::METADATA_BLOCK_ID)
                m_blocks[request->fileId][block.id] = block.buffer.Size() ? block.buffer.ToString() : "";
        }
        request->pinned = request->HasFlag(BlockStore::PutRequest::PIN_BLOCKS);
    }
    std::vector<BlockStore::Block> Get(BlockStore::GetRequest* request) override
    {
        std::vector<BlockStore::Block> blocks;
        {
            std::lock_guard lock(m_mutex);
            gets.push_back(*request);
            const auto file = m_blocks.find(request->fileId);
            if (file != m_blocks.end())
                for (auto it = file->second.lower_bound(request->blocks.begin);
                     it != file->second.end() && it->first < request->blocks.end; ++it)
                {
                    BlockStore::BlockBuffer buffer(m_allocator);
                    buffer.Copy(ToMemRange(it->second), 0, it->second.size());
                    blocks.emplace_back(it->first, std::move(buffer));
                }
        }
        Arrive("Get");
        return blocks;
    }
    void Truncate(BlockStore::TruncateRequest* request) override
    {
        Arrive("Truncate");
        std::lock_guard lock(m_mutex);
        const BlockStore::Block& last = request->blocks.back();
        const bool hasData = last.buffer.Size() > 0;
        truncatedBlocks.push_back({last.id, last.buffer.Size()});
        auto& file = m_blocks[request->fileId];
        file.erase(file.lower_bound(last.id + (hasData ? 1 : 0)), file.end());
        if (hasData)
            file[last.id] = last.buffer.ToString();
        m_lastOperation.erase(request->fileId);
        ++truncates;
    }
    void Delete(const FileId& fileId) override
    {
        Arrive("Delete");
        std::lock_guard lock(m_mutex);
        m_blocks.erase(fileId);
        m_lastOperation.erase(fileId);
    }
    void FlushAll() override {}
    void Flush(const BlockStore::VecINodeIds&) override {}

    void Hold(std::string operation, bool hold) override { m_held[operation] = hold; }
    void Release() override
    {
        m_held.clear();
        if (m_gate)
            m_gate->Signal();
        m_gate.reset();
    }

    // From the test thread.
    std::optional<FileMetadataOperation> LastOperation(const FileId& fileId)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_lastOperation.find(fileId);
        if (found == m_lastOperation.end())
            return std::nullopt;
        return found->second;
    }
    std::map<uint32_t, std::string> Blocks(const FileId& fileId)
    {
        std::lock_guard lock(m_mutex);
        return m_blocks[fileId];
    }
    // Waits (bounded, on the change notification) until `count` calls of `operation` arrived.
    bool WaitArrived(const std::string& operation, int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_arrived[operation] >= count; });
    }
    int Arrived(const std::string& operation)
    {
        std::lock_guard lock(m_mutex);
        return m_arrived[operation];
    }

    // Runs when the actor is destroyed, which is when the last reference to it is gone.
    std::function<void()> onDestroyed;
    std::vector<BlockStore::GetRequest> gets;
    int truncates = 0;
    // The operations carried by the blocks of the last put, in block order.
    std::vector<FileMetadataOperation> lastPutOperations;
    // Per truncation: the id and data size of its block.
    std::vector<std::pair<uint32_t, size_t>> truncatedBlocks;

private:
    void Arrive(const std::string& operation)
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_arrived[operation];
            m_changed.notify_all();
        }
        if (!m_held[operation])
            return;
        if (!m_gate)
            m_gate = std::make_shared<NotificationEvent>(this, false);
        auto gate = m_gate;
        gate->Await();
    }

    BlockStore::BlockBufferAllocator* m_allocator;
    std::map<FileId, std::map<uint32_t, std::string>> m_blocks;
    std::map<FileId, FileMetadataOperation> m_lastOperation;
    std::map<std::string, bool> m_held;
    std::shared_ptr<NotificationEvent> m_gate;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, int> m_arrived;
};

class MetaStoreModel
    : public CallableActor<TupleKeyStore, MetaStoreObservable, MetaStoreEvictionControl, ConflictResolvable>
{
public:
    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override { return store->CreateWriteBatch(); }
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override { store->Commit(std::move(batch)); }
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override
    {
        return store->GetIterator(query);
    }
    void Flush() override {}

    uint32_t RegisterObserver(const MetaStoreNotificationFilter& filter, const std::shared_ptr<ActorRefBase>& observer,
                              Scope scope) override
    {
        Log("RegisterObserver " + std::to_string(scope));
        notificationFilter = filter;
        this->observer = observer;
        return 11;
    }
    // Lets go of the observer, as the real store does: the file store holds this actor, so a reference kept
    // here would close a cycle that keeps both actors alive for good.
    void DeregisterObserver(uint32_t id) override
    {
        Log("DeregisterObserver " + std::to_string(id));
        observer.reset();
    }
    void SyncStatusChanged(bool) override {}
    void EvictMetadata() override {}
    uint32_t RegisterEvictionObserver(const std::function<bool(const TupleRange&)>& filter,
                                      std::shared_ptr<ActorRefBase>) override
    {
        Log("RegisterEvictionObserver");
        evictionFilter = filter;
        return 22;
    }
    void DeregisterEvictionObserver(uint32_t id) override { Log("DeregisterEvictionObserver " + std::to_string(id)); }
    uint32_t RegisterResolutionStrategy(const ConflictKeyFilter&, std::shared_ptr<ActorRefBase>) override
    {
        Log("RegisterResolutionStrategy");
        return 33;
    }
    void DeregisterResolutionStrategy(uint32_t id) override
    {
        Log("DeregisterResolutionStrategy " + std::to_string(id));
    }

    std::vector<std::string> Calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    std::shared_ptr<MaterializingTupleStore> store = std::make_shared<MaterializingTupleStore>();
    MetaStoreNotificationFilter notificationFilter;
    std::function<bool(const TupleRange&)> evictionFilter;
    std::shared_ptr<ActorRefBase> observer;

private:
    void Log(const std::string& call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(call);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

class TimeSyncDouble : public CallableActor<TimeSyncActorBase>
{
public:
    void RegisterTimeSyncObserver(TimeSyncEventHandler handler) override
    {
        std::lock_guard lock(m_mutex);
        calls.push_back("RegisterTimeSyncObserver");
        handlers.push_back(handler);
    }
    void DeregisterTimeSyncObserver(TimeSyncEventHandler handler) override
    {
        std::lock_guard lock(m_mutex);
        // The deregistration must pass a handler equal to the registered one.
        calls.push_back(!handlers.empty() && handlers.front()->Equals(handler.get()) ? "DeregisterTimeSyncObserver"
                                                                                     : "unequal handler");
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard lock(m_mutex);
        return calls;
    }

    std::vector<std::string> calls;
    std::vector<TimeSyncEventHandler> handlers;

private:
    std::mutex m_mutex;
};

inline FileId File(uint64_t n)
{
    return FileId(Version(NodeId(1), n));
}

// A file store actor over the doubles, started; stopped and destroyed with the harness.
struct Harness
{
    explicit Harness(uint64_t blockSize, VolmarkVersion version = VolmarkV10,
                     uint32_t snapshot = BlockStore::LIVE_SNAPSHOT_ID)
        : allocator(blockSize)
    {
        chain = new ChainModel(&allocator);
        chainRef = System().CreateActorOf(Unique("Chain"), [this] { return chain; });
        meta = new MetaStoreModel();
        meta->store->materialize = version >= VolmarkV4;
        metaRef = System().CreateActorOf(Unique("Meta"), [this] { return meta; });
        timeSync = new TimeSyncDouble();
        timeSyncRef = System().CreateActorOf(Unique("TimeSync"), [this] { return timeSync; });
        FileStore::FileStoreParams params;
        params.version = version;
        params.nextStage = chainRef;
        params.metaStore = metaRef;
        params.nodeId = 5;
        params.snapshotId = snapshot;
        params.time.clockFactory = DefaultMonotonicClockBuilder;
        params.time.timeSyncActor = timeSyncRef;
        params.allocator = &allocator;
        store = System().CreateActorOf(Unique("FileStore"),
                                       [this, params] { return actor = new FileStore::FileStoreActor(params); });
    }
    ~Harness()
    {
        if (store)
            System().StopActor(store, 30);
        System().StopActor(timeSyncRef, 30);
        System().StopActor(metaRef, 30);
        System().StopActor(chainRef, 30);
    }

    BlockStore::BlockBufferAllocator allocator;
    ChainModel* chain;
    ActorRef chainRef;
    MetaStoreModel* meta;
    ActorRef metaRef;
    TimeSyncDouble* timeSync;
    ActorRef timeSyncRef;
    // Read only between calls, from the test thread.
    FileStore::FileStoreActor* actor = nullptr;
    ActorRef store;
};

} // namespace FileStoreTest
