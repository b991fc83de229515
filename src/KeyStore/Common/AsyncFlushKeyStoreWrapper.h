#pragma once
// A PersistentKeyStore that forwards every operation to a wrapped store, except Flush: a flush syncs the
// database to disk and can take long, so it runs on the actor system's worker for asynchronous functions
// while the calling actor's coroutine waits, keeping the few dispatcher threads free. Each call runs one
// flush. Flush must be called inside a resumable actor (InternalErrorException "Async/Await call outside
// the context of a resumable actor." elsewhere); the wrapped store must accept a Flush on another thread
// while its owner goes on (LMDBStore does).

#include <memory>

#include "Common/Logger/Logger.h"
#include "KeyStore/Common/PersistentKeyStore.h"

class AsyncFlushKeyStoreWrapper : public PersistentKeyStore, private Logger
{
public:
    explicit AsyncFlushKeyStoreWrapper(std::shared_ptr<PersistentKeyStore> wrapped)
        : Logger("AsyncFlushKeyStore"), m_wrapped(std::move(wrapped))
    {
    }

    MemRange Get(MemRange key, MutableBufferBase* out, const SnapshotHandle* snapshot) const override
    {
        return m_wrapped->Get(key, out, snapshot);
    }
    bool Exists(MemRange key, const SnapshotHandle* snapshot) const override
    {
        return m_wrapped->Exists(key, snapshot);
    }
    void Put(MemRange key, MemRange value) override { m_wrapped->Put(key, value); }
    void Delete(MemRange key) override { m_wrapped->Delete(key); }
    std::shared_ptr<WriteBatch> CreateWriteBatch() override { return m_wrapped->CreateWriteBatch(); }
    void CommitWrites(std::shared_ptr<WriteBatch> batch) override { m_wrapped->CommitWrites(std::move(batch)); }
    std::unique_ptr<KeyStoreIterator> GetIterator(const KeyRange& range, const SnapshotHandle* snapshot) override
    {
        return m_wrapped->GetIterator(range, snapshot);
    }
    std::unique_ptr<KeyStoreReverseIterator> GetReverseIterator(const KeyRange& range,
                                                                const SnapshotHandle* snapshot) override
    {
        return m_wrapped->GetReverseIterator(range, snapshot);
    }
    std::unique_ptr<SnapshotHandle> CreateSnapshot() override { return m_wrapped->CreateSnapshot(); }
    KeyStoreSnapshotScope CreateSnapshotScope() override { return m_wrapped->CreateSnapshotScope(); }
    void ReleaseSnapshot(std::unique_ptr<SnapshotHandle> handle) override
    {
        m_wrapped->ReleaseSnapshot(std::move(handle));
    }
    void Flush() override;
    std::shared_ptr<const KeyComparator> GetComparator() override { return m_wrapped->GetComparator(); }
    KeyStoreStats GetStats() override { return m_wrapped->GetStats(); }
    void DeleteAll() override { m_wrapped->DeleteAll(); }
    void Backup(const boost::filesystem::path& target) override { m_wrapped->Backup(target); }
    void DisableBackup() override { m_wrapped->DisableBackup(); }
    void Reconfigure(const Config::SettingList& settings) override { m_wrapped->Reconfigure(settings); }
    OpenResult Open(const boost::filesystem::path& directory, ResourcePolicy policy) override
    {
        return m_wrapped->Open(directory, policy);
    }
    void Close() override { m_wrapped->Close(); }
    void SetFatalErrorHandler(const KeyStoreFatalErrorHandler& handler) override
    {
        m_wrapped->SetFatalErrorHandler(handler);
    }
    boost::filesystem::path GetPath() const override { return m_wrapped->GetPath(); }
    std::unique_ptr<PersistentKeyStore> CreateReadOnlyClone() const override
    {
        return m_wrapped->CreateReadOnlyClone();
    }

private:
    std::shared_ptr<PersistentKeyStore> m_wrapped;
};
