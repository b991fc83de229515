#pragma once
// Doubles and helpers of the block-chain tests:
//   TestSystem()        the process-wide actor system of these tests; UniqueName() for actor names
//   StoreDouble         a stage below the one under test, also the "DataCache" invalidation target: keeps
//                       clones of the blocks put, answers gets with clones, records calls and
//                       invalidations; can hold gets and puts until the test releases them
//   RunnerActor         runs test code on an actor's coroutine (the owner of in-actor stages)
//   FakeConfigManager   answers a stage's registration with a fixed list of settings

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <openssl/crypto.h>

#include "Actors/ActorSystem.h"
#include "Actors/CallableActor.h"
#include "Actors/ExternCall.h"
#include "Actors/NotificationEvent.h"
#include "BlockStore/Common/BlockStoreBase.h"
#include "ConfigManager/ConfigManagerBase.h"

namespace ChainTest
{

inline ActorSystem& TestSystem()
{
    // OpenSSL's exit cleanup deletes the thread key that frees each thread's error state when the thread
    // ends: the system's worker threads must end before it. Initialising OpenSSL before the system is
    // built registers that cleanup first, so it runs after the system is destroyed.
    [[maybe_unused]] static const int openssl = OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    static ActorSystem system;
    return system;
}

inline std::string UniqueName(const std::string& base)
{
    static std::atomic<int> counter{0};
    return base + std::to_string(counter++);
}

// One stored block: data and aux area bytes.
struct StoredBlock
{
    std::string data;
    std::string aux;
};

class StoreDoubleControl
{
public:
    virtual ~StoreDoubleControl() = default;
    // Gets (or puts) that arrive while held wait until Release.
    virtual void HoldGets(bool hold) = 0;
    virtual void HoldPuts(bool hold) = 0;
    virtual void Release() = 0;
};

class StoreDouble
    : public CallableActor<BlockStore::BlockStoreBase, BlockStore::BlockStoreInvalidate, StoreDoubleControl>
{
public:
    struct Invalidation
    {
        FileId fileId;
        BlockStore::BlockInterval blocks;
        bool immediate;
    };

    explicit StoreDouble(BlockStore::BlockBufferAllocator* allocator) : m_allocator(allocator) {}

    // BlockStoreBase
    void Put(BlockStore::PutRequest* request) override
    {
        Count("Put");
        WaitIfHeld(m_holdPuts);
        if (failPuts)
            VELOR_THROW(IoException("put failed below"));
        Store(*request);
    }
    // Reads what is stored when the call arrives, then waits at the gate if gets are held: a held get
    // answers with the bytes of its arrival, as a slow read below would.
    std::vector<BlockStore::Block> Get(BlockStore::GetRequest* request) override
    {
        Count("Get");
        std::vector<BlockStore::Block> blocks;
        {
            std::lock_guard lock(m_mutex);
            getRequests.push_back(*request);
            const auto file = m_blocks.find(request->fileId);
            for (uint32_t id = request->blocks.begin; id < request->blocks.end && file != m_blocks.end(); ++id)
            {
                const auto found = file->second.find(id);
                if (found == file->second.end())
                    continue;
                BlockStore::BlockBuffer buffer(ToMemRange(found->second.data), ToMemRange(found->second.aux),
                                               m_allocator);
                blocks.emplace_back(id, std::move(buffer));
                request->outcome.fetchedBlocks += 1;
                request->outcome.fetchedBytes += found->second.data.size();
            }
        }
        WaitIfHeld(m_holdGets);
        if (failGets)
            VELOR_THROW(IoException("get failed below"));
        return blocks;
    }
    void Truncate(BlockStore::TruncateRequest* request) override
    {
        Count("Truncate");
        Store(*request);
    }
    void Delete(const FileId& fileId) override
    {
        Count("Delete");
        std::lock_guard lock(m_mutex);
        m_blocks.erase(fileId);
    }
    void FlushAll() override { Count("FlushAll"); }
    void Flush(const BlockStore::VecINodeIds&) override { Count("Flush"); }

    // BlockStoreInvalidate
    void Invalidate(const FileId& fileId, BlockStore::BlockInterval blocks, bool immediate) override
    {
        std::lock_guard lock(m_mutex);
        invalidations.push_back(Invalidation{fileId, blocks, immediate});
        m_changed.notify_all();
    }
    void InjectDependencyActors(std::weak_ptr<ActorRefBase>) override {}
    void AwaitAllPendingInvalidates() override {}
    void AwaitPendingInvalidates(const BlockStore::VecINodeIds&) override {}

    // StoreDoubleControl
    void HoldGets(bool hold) override { m_holdGets = hold; }
    void HoldPuts(bool hold) override { m_holdPuts = hold; }
    void Release() override
    {
        auto gate = std::move(m_gate);
        m_gate.reset();
        if (gate)
            gate->Signal();
    }

    // From the test thread.
    void SetStored(const FileId& fileId, uint32_t id, StoredBlock block)
    {
        std::lock_guard lock(m_mutex);
        m_blocks[fileId][id] = std::move(block);
    }
    StoredBlock GetStored(const FileId& fileId, uint32_t id) const
    {
        std::lock_guard lock(m_mutex);
        return m_blocks.at(fileId).at(id);
    }
    bool HasStored(const FileId& fileId, uint32_t id) const
    {
        std::lock_guard lock(m_mutex);
        const auto file = m_blocks.find(fileId);
        return file != m_blocks.end() && file->second.count(id) != 0;
    }
    int Calls(const std::string& name) const
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_calls.find(name);
        return found == m_calls.end() ? 0 : found->second;
    }
    // Waits (bounded, on the change notification) until `count` calls of `name` are held at the gate.
    bool WaitHeld(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_held >= count; });
    }
    bool WaitInvalidations(size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return invalidations.size() >= count; });
    }
    std::vector<Invalidation> Invalidations() const
    {
        std::lock_guard lock(m_mutex);
        return invalidations;
    }
    std::vector<BlockStore::GetRequest> GetRequests() const
    {
        std::lock_guard lock(m_mutex);
        return getRequests;
    }

    bool failGets = false;
    bool failPuts = false;

private:
    void Count(const std::string& name)
    {
        std::lock_guard lock(m_mutex);
        ++m_calls[name];
        m_changed.notify_all();
    }
    void WaitIfHeld(bool held)
    {
        if (!held)
            return;
        if (!m_gate)
            m_gate = std::make_shared<NotificationEvent>(this, false);
        auto gate = m_gate;
        {
            std::lock_guard lock(m_mutex);
            ++m_held;
            m_changed.notify_all();
        }
        gate->Await();
        std::lock_guard lock(m_mutex);
        --m_held;
    }
    void Store(const BlockStore::PutRequest& request)
    {
        std::lock_guard lock(m_mutex);
        for (const auto& block : request.blocks)
            m_blocks[request.fileId][block.id] =
                StoredBlock{block.buffer.ToMemRange().ToString(), block.buffer.GetAuxBuffer().ToMemRange().ToString()};
    }

    BlockStore::BlockBufferAllocator* m_allocator;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<FileId, std::map<uint32_t, StoredBlock>> m_blocks;
    std::map<std::string, int> m_calls;
    std::vector<Invalidation> invalidations;
    std::vector<BlockStore::GetRequest> getRequests;
    bool m_holdGets = false;
    bool m_holdPuts = false;
    int m_held = 0;
    std::shared_ptr<NotificationEvent> m_gate;
};

class RunnerBase
{
public:
    virtual ~RunnerBase() = default;
    virtual void Run(std::function<void()> code) = 0;
};

class RunnerActor : public CallableActor<RunnerBase>
{
public:
    void Run(std::function<void()> code) override { code(); }
};

// Runs `code` on `actor`'s coroutine and waits; rethrows what it threw.
inline void RunOn(const ActorRef& actor, std::function<void()> code)
{
    ExternCall(MessagePriority::Normal, actor, &RunnerBase::Run, std::move(code));
}
// Starts `code` on `actor` without waiting.
inline std::future<void> StartOn(const ActorRef& actor, std::function<void()> code)
{
    return ExternAsync(MessagePriority::Normal, actor, &RunnerBase::Run, std::move(code));
}

// A configuration manager that records registrations and answers them with fixed settings.
class FakeConfigManager : public CallableActor<ConfigManagerBase>
{
public:
    explicit FakeConfigManager(Config::SettingList settings) : m_settings(std::move(settings)) {}

    Config::SettingList RegisterActor(const std::string& target) override
    {
        std::lock_guard lock(m_mutex);
        registered.push_back(target);
        return m_settings;
    }
    std::vector<std::string> Registered() const
    {
        std::lock_guard lock(m_mutex);
        return registered;
    }

    void RegisterDefinitions(const Config::SettingDefinitionList&) override { Refuse(); }
    void RegisterDefinitionsForVersion(const VolmarkVersion&) override { Refuse(); }
    Config::SettingDefinitionList GetDefinitions() override { Refuse(); }
    Config::SettingDefinition GetDefinition(const std::string&, const std::string&) override { Refuse(); }
    Config::SettingDefinition GetDefinitionByFullName(const std::string&) override { Refuse(); }
    Config::SettingList RegisterActorForTargets(const std::string&, const std::vector<std::string>&) override
    {
        Refuse();
    }
    Config::SettingList RegisterObserver(const std::string&, const std::string&) override { Refuse(); }
    void SetLocalConfig(const Config::SettingList&) override { Refuse(); }
    void SetGlobalConfig(const Config::SettingList&) override { Refuse(); }
    void DeleteLocalConfig(const std::vector<std::string>&) override { Refuse(); }
    void DeleteGlobalConfig(const std::vector<std::string>&) override { Refuse(); }
    Config::EffectiveConfigMap GetEffectiveConfig() override { Refuse(); }
    std::vector<Config::ExtendedSetting> GetLocalConfig() override { Refuse(); }
    std::vector<Config::ExtendedSetting> GetGlobalConfig() override { Refuse(); }
    Config::ConfigStatusList GetConfigStatus() override { Refuse(); }
    Config::SettingList GetTargetConfig(const std::string&) override { Refuse(); }
    Config::Setting GetTargetSetting(const std::string&, const std::string&) override { Refuse(); }
    bool TryGetSetting(const std::string&, const std::string&, GetSettingScope, Config::Setting*) override { Refuse(); }

private:
    [[noreturn]] static void Refuse() { VELOR_THROW(NotImplementedException("This operation is not implemented.")); }

    Config::SettingList m_settings;
    mutable std::mutex m_mutex;
    std::vector<std::string> registered;
};

} // namespace ChainTest
