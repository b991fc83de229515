#pragma once
// A KeyStore decorator that forwards every call to an inner store inside a TerminationScope, so that a
// failure ends the process when the termination policy asks for it. Made without a policy; the owner sets
// it later (and may set it again). A missing key (std::out_of_range from Get) is an answer and never fires
// the scope, and neither does a full disk (NotEnoughDiskSpaceException from a write, commit or flush): the
// inner store keeps every earlier commit, so the caller fails that one write and goes on. Adds no locking:
// the inner store's rules apply.

#include <memory>

#include "KeyStore/Common/KeyStore.h"

class TerminationPolicy;

class TerminatingKeyStore : public KeyStore
{
public:
    explicit TerminatingKeyStore(std::shared_ptr<KeyStore> inner) : m_inner(std::move(inner)) {}

    void SetTerminationPolicy(TerminationPolicy* policy) { m_policy = policy; }

    MemRange Get(MemRange key, MutableBufferBase* out, const SnapshotHandle* snapshot) const override;
    bool Exists(MemRange key, const SnapshotHandle* snapshot) const override;
    void Put(MemRange key, MemRange value) override;
    void Delete(MemRange key) override;
    std::shared_ptr<WriteBatch> CreateWriteBatch() override;
    void CommitWrites(std::shared_ptr<WriteBatch> batch) override;
    std::unique_ptr<KeyStoreIterator> GetIterator(const KeyRange& range, const SnapshotHandle* snapshot) override;
    std::unique_ptr<KeyStoreReverseIterator> GetReverseIterator(const KeyRange& range,
                                                                const SnapshotHandle* snapshot) override;
    std::unique_ptr<SnapshotHandle> CreateSnapshot() override;
    KeyStoreSnapshotScope CreateSnapshotScope() override;
    void ReleaseSnapshot(std::unique_ptr<SnapshotHandle> handle) override;
    void Flush() override;
    std::shared_ptr<const KeyComparator> GetComparator() override;
    KeyStoreStats GetStats() override;
    void DeleteAll() override;
    void Backup(const boost::filesystem::path& target) override;
    void DisableBackup() override;
    void Reconfigure(const Config::SettingList& settings) override;

private:
    TerminationPolicy* m_policy = nullptr;
    std::shared_ptr<KeyStore> m_inner;
};
