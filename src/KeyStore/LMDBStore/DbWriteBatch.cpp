#include "KeyStore/LMDBStore/DbWriteBatch.h"

#include <chrono>
#include <stdexcept>

#include "Common/Exception/Exception.h"
#include "Common/Utils/ScopeExit.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"
#include "KeyStore/LMDBStore/LMDBExceptions.h"

DbWriteBatch::DbWriteBatch(uint64_t maxKeySize, const KeyComparatorPtr& comparator)
    : m_maxKeySize(maxKeySize), m_operations(KeyComparatorAdapter(comparator)), m_comparator(comparator)
{
}

void DbWriteBatch::Put(MemRange key, MemRange value)
{
    MutableBuffer valueCopy(value);
    auto it = m_operations.find(key);
    if (it == m_operations.end())
        it = m_operations.emplace(MutableBuffer(key), OperationData{}).first;
    it->second.operation = KeyStoreOperation::Put;
    it->second.value = std::move(valueCopy);
    ++m_stats.puts;
}

void DbWriteBatch::Delete(MemRange key)
{
    auto it = m_operations.find(key);
    if (it == m_operations.end())
        it = m_operations.emplace(MutableBuffer(key), OperationData{}).first;
    it->second.operation = KeyStoreOperation::Delete;
    it->second.value.Clear();
    ++m_stats.deletes;
}

void DbWriteBatch::Visit(const Visitor& fn)
{
    for (const auto& [key, data] : m_operations)
        fn(data.operation, key.ToMemRange(),
           data.operation == KeyStoreOperation::Put ? data.value.ToMemRange() : MemRange());
}

void DbWriteBatch::ValidateKey(MemRange key) const
{
    if (key.Size() == 0)
        VELOR_THROW(std::invalid_argument("Key cannot be empty!"));
    if (key.Size() > m_maxKeySize)
        VELOR_THROW(std::invalid_argument("Key size is too large!"), key.Size(), m_maxKeySize);
}

void DbWriteBatch::ApplyAll()
{
    for (const auto& [key, data] : m_operations)
    {
        const MemRange keyRange = key.ToMemRange();
        ValidateKey(keyRange);
        if (data.operation == KeyStoreOperation::Delete)
            ApplyDelete(keyRange);
        else
            ApplyPut(keyRange, data.value.ToMemRange());
        DEBUG_POINT(DebugPointNames::DbWriteBatchApplyAll);
    }
}

void DbWriteBatch::Commit()
{
    DEBUG_POINT(DebugPointNames::DbWriteBatchBeforeBeginTransaction);
    const auto start = std::chrono::steady_clock::now();
    ScopeExit addTime(
        [this, start]
        {
            m_stats.totalCommitTime += static_cast<uint64_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                    .count());
        });

    BeginTransaction();
    try
    {
        ApplyAll();
        DEBUG_POINT(DebugPointNames::DbWriteBatchBeforeCommitTransaction);
    }
    catch (const MapFullException&)
    {
        // The commit loop grows the map and applies the same operations again; they are not lost, so
        // their counts stay.
        RollbackTransaction();
        ++m_stats.aborts;
        throw;
    }
    catch (...)
    {
        RollbackTransaction();
        ++m_stats.aborts;
        m_stats.puts = 0;
        m_stats.deletes = 0;
        throw;
    }
    CommitTransaction();
    ++m_stats.commits;
    m_operations.clear();
}

KeyStoreStats DbWriteBatch::TakeCounters()
{
    KeyStoreStats taken = m_stats;
    m_stats = KeyStoreStats();
    return taken;
}
