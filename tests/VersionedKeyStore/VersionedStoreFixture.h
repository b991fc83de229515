// A versioned key store in its actor over a checksummed store, on the memory engine or on LMDB, for the
// tests of this folder: calls go through the actor from the test thread (ExternCall), and the raw records
// are read only while the actor is stopped, so nothing races with its periodic flush.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "Actors/ActorSystem.h"
#include "Actors/CallableActor.h"
#include "Actors/ExternCall.h"
#include "KeyStore/Common/IteratorWrapper.h"
#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/LMDBStore/LMDBStore.h"
#include "KeyStore/MemKeyStore/MemKeyStore.h"
#include "KeyStore/V3/ConsistentKeyStore/ConsistentKeyStore.h"
#include "KeyStore/V3/VersionedKeyStore/KeySpace.h"
#include "KeyStore/V3/VersionedKeyStore/KeyStoreActor.h"

namespace VersionedTest
{
inline ActorSystem& System()
{
    static ActorSystem system;
    return system;
}

inline Node::PersistedNodeInfo CurrentNode()
{
    Node::PersistedNodeInfo info;
    info.version = ExecutableVersion::SemVer(1, 25, 0);
    return info;
}

inline Tuple Key(const std::string& name)
{
    return Tuple::Make(name);
}

inline Tuple Val(const std::string& text)
{
    return Tuple::Make(text);
}

// The raw records of the byte store, key bytes -> value bytes (the checksum record left out).
using RawRecords = std::map<std::string, std::string>;

class TestStore
{
public:
    // Memory engine when `directory` is empty, LMDB in `directory` otherwise.
    // `existing`: the LMDB folder holds a database already.
    explicit TestStore(V3::VersionedKeyStoreParams params, boost::filesystem::path directory = {},
                       bool existing = false)
        : m_params(std::move(params)), m_directory(std::move(directory)), m_existing(existing)
    {
        OpenEngine(true);
        Start();
    }
    ~TestStore() { Stop(); }

    void Start()
    {
        m_params.store = m_consistent;
        const V3::VersionedKeyStoreParams params = m_params;
        m_actor = System().CreateActorOf("VersionedStore" + std::to_string(Counter()++),
                                         [params] { return V3::BuildKeyStore(params); });
    }
    void Stop()
    {
        if (!m_actor)
            return;
        System().StopActor(m_actor, 30);
        System().WaitActorToStop(m_actor, 30);
        m_actor.reset();
    }
    // Stops the actor (close with a flush), drops the checksummed store and opens it all again.
    void Reopen()
    {
        Stop();
        m_params.store.reset();
        m_consistent.reset();
        if (!m_directory.empty())
            m_lmdb->Close();
        OpenEngine(false);
        Start();
    }
    // As Reopen, with the checksum record marked dirty first: the checksummed store scans everything and
    // reports a checksum that does not match the content.
    void ReopenWithFullCheck()
    {
        Stop();
        m_params.store.reset();
        m_consistent.reset();
        const Tuple recordKey = Tuple::Make(uint8_t{0}, uint8_t{0});
        MutableBuffer record;
        const MemRange bytes = m_mem->Get(recordKey.ToMemRange(), &record, nullptr);
        const ConstTuple value(bytes);
        const Tuple dirty = Tuple::Make(value.Get(0).AsMemRange(), uint8_t{1});
        auto batch = m_mem->CreateWriteBatch();
        batch->Put(recordKey.ToMemRange(), dirty.ToMemRange());
        m_mem->CommitWrites(batch);
        OpenEngine(false);
        Start();
    }
    void Reconfigure(const std::function<void(V3::VersionedKeyStoreParams&)>& change)
    {
        Stop();
        change(m_params);
        Start();
    }

    template <class Method, class... Args> auto Call(Method method, Args&&... args)
    {
        return ExternCall(MessagePriority::Normal, m_actor, method, std::forward<Args>(args)...);
    }

    // One commit of puts (value) and deletes (nullopt).
    void Commit(const std::vector<std::pair<Tuple, std::optional<Tuple>>>& writes)
    {
        auto batch = Call(&TupleKeyStore::CreateWriteBatch);
        for (const auto& [key, value] : writes)
        {
            if (value)
                batch->Put(key, *value);
            else
                batch->Delete(key);
        }
        Call(&TupleKeyStore::Commit, batch);
    }

    std::vector<std::pair<Tuple, Tuple>> Read(const Tuple& begin, const Tuple& end, QueryLimit limit = {},
                                              bool* truncated = nullptr)
    {
        auto it = Call(&TupleKeyStore::GetIterator, KeyRangeQuery(TupleRange(begin, end), 0xFFFFFFFF, limit));
        std::vector<std::pair<Tuple, Tuple>> out;
        for (; it->IsValid(); it->MoveNext())
            out.emplace_back(Tuple(it->GetKey()), Tuple(it->GetValue()));
        if (truncated)
            *truncated = it->IsTruncated();
        return out;
    }
    std::vector<std::pair<Tuple, Tuple>> ReadAll() { return Read(Tuple::Make(MIN), Tuple::Make(MAX)); }

    VersionVector SyncTime() { return Call(&V3::KeyStoreUpdater::GetSyncTime); }

    // Only while stopped.
    RawRecords Raw() const
    {
        RawRecords records;
        for (auto it = m_consistent->GetIterator(KeyRange()); it->IsValid(); it->MoveNext())
            records[it->GetKey().ToString()] = it->GetValue().ToString();
        records.erase(Tuple::Make(uint8_t{0}, uint8_t{0}).ToString());
        return records;
    }
    V3::ConsistentKeyStore& Consistent() const { return *m_consistent; }
    const std::shared_ptr<ActorRefBase>& Actor() const { return m_actor; }
    V3::VersionedKeyStoreParams& Params() { return m_params; }
    std::vector<std::string>& CorruptionReports() { return m_reports; }

    static constexpr TupleElementMinType MIN{};
    static constexpr TupleElementMaxType MAX{};

private:
    static int& Counter()
    {
        static int n = 0;
        return n;
    }
    void OpenEngine(bool fresh)
    {
        std::shared_ptr<KeyStore> engine;
        if (m_directory.empty())
        {
            if (!m_mem)
                m_mem = std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>());
            engine = m_mem;
        }
        else
        {
            m_lmdb = std::make_shared<LMDBStore>(std::make_shared<TupleComparator>(), LMDBStore::DEFAULT_ENV_FLAGS);
            m_lmdb->Open(m_directory.string(), PersistentKeyStore::ResourcePolicy::Reuse);
            engine = m_lmdb;
        }
        m_consistent = std::make_shared<V3::ConsistentKeyStore>(V3::ConsistentKeyStoreParams(
            0, engine, fresh && !m_existing, CurrentNode(),
            [this](KeyStoreCorruptionError, const std::string& text) { m_reports.push_back(text); }));
    }

    V3::VersionedKeyStoreParams m_params;
    boost::filesystem::path m_directory;
    bool m_existing;
    std::shared_ptr<MemKeyStore> m_mem;
    std::shared_ptr<LMDBStore> m_lmdb;
    std::shared_ptr<V3::ConsistentKeyStore> m_consistent;
    std::shared_ptr<ActorRefBase> m_actor;
    std::vector<std::string> m_reports;
};

// An observer actor that keeps every message it gets.
class RecordingObserver : public CallableActor<MetaStoreObserver>
{
public:
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<MetaStoreRemoteUpdates> messages;

        // Waits until `count` messages arrived (false after a generous time-out).
        bool WaitFor(size_t count)
        {
            std::unique_lock<std::mutex> lock(mutex);
            return changed.wait_for(lock, std::chrono::seconds(60), [&] { return messages.size() >= count; });
        }
        std::vector<MetaStoreRemoteUpdates> Messages()
        {
            std::lock_guard<std::mutex> lock(mutex);
            return messages;
        }
    };
    explicit RecordingObserver(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    void OnRemoteUpdates(const MetaStoreRemoteUpdates& updates) override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->messages.push_back(updates);
        m_state->changed.notify_all();
    }

private:
    std::shared_ptr<State> m_state;
};

inline std::shared_ptr<ActorRefBase> MakeObserver(const std::shared_ptr<RecordingObserver::State>& state)
{
    static int n = 0;
    return System().CreateActorOf("Observer" + std::to_string(n++), [state] { return new RecordingObserver(state); });
}

// A stream of (state key, value) pairs as a peer's fetch gives it.
inline std::unique_ptr<TupleIterator> Stream(std::vector<std::pair<Tuple, Tuple>> records)
{
    auto stream = std::make_unique<IteratorWrapper<Tuple>>(QueryLimit());
    size_t next = 0;
    stream->Fill([&]() -> std::pair<Tuple, Tuple>
                 { return next < records.size() ? records[next++] : std::pair<Tuple, Tuple>(); });
    return stream;
}

inline std::pair<Tuple, Tuple> Record(uint8_t space, const Tuple& inner, Version version, Version creation,
                                      const Tuple& value)
{
    return {V3::KeySpaceState::Create(space, inner, version, creation), value};
}

inline V3::VersionedKeyStoreParams Params(NodeId node, uint32_t conflictPolicy = 0)
{
    V3::VersionedKeyStoreParams params;
    params.nodeId = node;
    params.conflictPolicy = conflictPolicy;
    return params;
}
} // namespace VersionedTest
