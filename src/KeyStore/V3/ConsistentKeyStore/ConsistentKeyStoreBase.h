#pragma once
// The store and batch interfaces of the checksummed key store family: every write carries the value its
// key had before (the old value), so the store can keep a checksum of its whole content up to date
// without reading it.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <boost/filesystem/path.hpp>

#include "KeyStore/Common/KeyStore.h"

using OptionalValue = std::optional<MemRange>;

struct ConsistentKeyStoreData
{
    uint64_t checkedKeys = 0;    // entries hashed by full calculations, over the store's life
    int64_t checkDurationMs = 0; // the last full calculation
    uint64_t committedOperations = 0;
    KeyStoreStats storeStats;                 // the wrapped store's, fetched by every GetData
    std::array<unsigned char, 16> checksum{}; // result of the last full calculation
};

namespace V3
{
class ConsistentWriteBatchBase
{
public:
    using Visitor = std::function<void(KeyStoreOperation, MemRange key, OptionalValue value, OptionalValue oldValue)>;

    virtual ~ConsistentWriteBatchBase() = default;
    virtual void Put(MemRange key, MemRange value, OptionalValue oldValue) = 0;
    virtual void Delete(MemRange key, MemRange oldValue) = 0;
    virtual size_t GetCount() const = 0;
    virtual void Visit(const Visitor& visitor) const = 0;
};

class ConsistentKeyStoreBase
{
public:
    virtual ~ConsistentKeyStoreBase() = default;
    virtual void Put(MemRange key, MemRange value, OptionalValue oldValue) = 0;
    virtual MemRange Get(MemRange key, MutableBufferBase* out) const = 0;
    virtual void Delete(MemRange key, MemRange oldValue) = 0;
    virtual bool Exists(MemRange key) const = 0;
    virtual std::unique_ptr<KeyStoreIterator> GetIterator(const KeyRange& range) = 0;
    virtual std::unique_ptr<KeyStoreReverseIterator> GetReverseIterator(const KeyRange& range) = 0;
    virtual std::shared_ptr<ConsistentWriteBatchBase> CreateWriteBatch() = 0;
    virtual void CommitWrites(std::shared_ptr<ConsistentWriteBatchBase> batch) = 0;
    virtual void Flush() = 0;
    virtual std::shared_ptr<const KeyComparator> GetComparator() = 0;
    virtual ConsistentKeyStoreData GetData() const = 0;
    virtual void Backup(const boost::filesystem::path& target) = 0;
    virtual void DisableBackup() = 0;
};
} // namespace V3
