#pragma once
// Doubles of the file node manager tests:
//   SpyTupleStore    the materialising in-memory tuple store (TestSupport), counting commits and queries
//   HeldStoreActor   the same store as a key-store actor whose queries (answered with what was stored
//                    when they arrived) or commits can be held until the test releases them
//   ManagerCodecs    the record codecs of one format and the manager parameters over them

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "Actors/CallableActor.h"
#include "Actors/NotificationEvent.h"
#include "Common/Exception/CommonExceptions.h"
#include "KeyStore/MemKeyStore/TupleMemKeyStore.h"
#include "Metadata/FileNodeManager.h"
#include "TestSupport/MaterializingTupleStore.h"

namespace NodeManagerTest
{

using SpyTupleStore = MaterializingTupleStore;

class HeldStoreControl
{
public:
    virtual ~HeldStoreControl() = default;
    virtual void HoldQueries(bool hold) = 0;
    virtual void HoldCommits(bool hold) = 0;
    // Lets every held call go on and holds nothing more.
    virtual void Release() = 0;
};

class HeldStoreActor : public CallableActor<TupleKeyStore, HeldStoreControl>
{
public:
    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override { return store.CreateWriteBatch(); }
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override
    {
        WaitIfHeld(m_holdCommits);
        store.Commit(std::move(batch));
    }
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override
    {
        // Reads what is stored when the call arrives, then waits if held: a slow answer of the old state.
        auto answer = store.GetIterator(query);
        const_cast<HeldStoreActor*>(this)->WaitIfHeld(m_holdQueries);
        return answer;
    }
    void Flush() override {}

    void HoldQueries(bool hold) override { m_holdQueries = hold; }
    void HoldCommits(bool hold) override { m_holdCommits = hold; }
    void Release() override
    {
        m_holdQueries = m_holdCommits = false;
        if (m_gate)
            m_gate->Signal();
        m_gate.reset();
    }

    // From the test thread: waits (bounded, on the change notification) until `count` calls are held.
    bool WaitHeld(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_held >= count; });
    }

    SpyTupleStore store;

private:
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
    }

    bool m_holdQueries = false;
    bool m_holdCommits = false;
    std::shared_ptr<NotificationEvent> m_gate;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_held = 0;
};

struct ManagerCodecs
{
    explicit ManagerCodecs(VolmarkVersion version, const Logger& logger, NodeId node = 5, uint64_t cacheSize = 4096)
        : fileMeta(FileMetadataKvHelperBase::CreateHelper(version)), nodeCodec(NodeKvHelper::CreateHelper(version)),
          layout(ObjectLayout::LayoutKvHelperBase::CreateHelper(version))
    {
        params.logger = &logger;
        params.nodeId = node;
        params.fileMetadataKvHelper = fileMeta.get();
        params.nodeKvHelper = nodeCodec.get();
        params.layoutKvHelper = layout.get();
        params.tieringDataBuilder = TieringDataBuilderFactory::Build({nullptr, version, SystemTime});
        params.cacheSize = cacheSize;
    }

    std::unique_ptr<FileMetadataKvHelperBase> fileMeta;
    std::unique_ptr<NodeKvHelper> nodeCodec;
    std::unique_ptr<ObjectLayout::LayoutKvHelperBase> layout;
    FileNodeManagerParams params;
};

inline FileId File(uint64_t n)
{
    return FileId(Version(NodeId(1), n));
}

} // namespace NodeManagerTest
