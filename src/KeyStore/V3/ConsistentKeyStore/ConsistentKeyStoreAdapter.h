#pragma once
// The ConsistentKeyStoreBase interface over a plain KeyStore, without any checksum: old values are
// dropped, no checksum record is written, and GetData reports only the wrapped store's statistics.

#include <memory>

#include "KeyStore/V3/ConsistentKeyStore/ConsistentKeyStoreBase.h"

namespace V3
{
class ConsistentWriteBatchAdapter : public ConsistentWriteBatchBase
{
public:
    explicit ConsistentWriteBatchAdapter(std::shared_ptr<WriteBatch> inner) : m_inner(std::move(inner)) {}

    void Put(MemRange key, MemRange value, OptionalValue) override { m_inner->Put(key, value); }
    void Delete(MemRange key, MemRange) override { m_inner->Delete(key); }
    size_t GetCount() const override { return m_inner->GetCount(); }
    void Visit(const Visitor& visitor) const override;

    const std::shared_ptr<WriteBatch>& GetInner() const { return m_inner; }

private:
    std::shared_ptr<WriteBatch> m_inner;
};

class ConsistentKeyStoreAdapter : public ConsistentKeyStoreBase
{
public:
    explicit ConsistentKeyStoreAdapter(std::shared_ptr<KeyStore> store) : m_store(std::move(store)) {}

    void Put(MemRange key, MemRange value, OptionalValue) override { m_store->Put(key, value); }
    MemRange Get(MemRange key, MutableBufferBase* out) const override { return m_store->Get(key, out, nullptr); }
    void Delete(MemRange key, MemRange) override { m_store->Delete(key); }
    bool Exists(MemRange key) const override { return m_store->Exists(key, nullptr); }
    std::unique_ptr<KeyStoreIterator> GetIterator(const KeyRange& range) override
    {
        return m_store->GetIterator(range, nullptr);
    }
    std::unique_ptr<KeyStoreReverseIterator> GetReverseIterator(const KeyRange& range) override
    {
        return m_store->GetReverseIterator(range, nullptr);
    }
    std::shared_ptr<ConsistentWriteBatchBase> CreateWriteBatch() override
    {
        return std::make_shared<ConsistentWriteBatchAdapter>(m_store->CreateWriteBatch());
    }
    void CommitWrites(std::shared_ptr<ConsistentWriteBatchBase> batch) override;
    void Flush() override { m_store->Flush(); }
    std::shared_ptr<const KeyComparator> GetComparator() override { return m_store->GetComparator(); }
    ConsistentKeyStoreData GetData() const override
    {
        ConsistentKeyStoreData data;
        data.storeStats = m_store->GetStats();
        return data;
    }
    void Backup(const boost::filesystem::path& target) override { m_store->Backup(target); }
    void DisableBackup() override { m_store->DisableBackup(); }

private:
    std::shared_ptr<KeyStore> m_store;
};
} // namespace V3
