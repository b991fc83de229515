#include "KeyStore/LMDBStore/DbWriteBatch.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

#include "Common/Exception/Exception.h"
#include "Common/Utils/ScopeExit.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"
#include "KeyStore/LMDBStore/LMDBExceptions.h"

namespace
{
// A batch that records this many more entries than it holds settled ones settles on its own.
constexpr size_t kSettleAfter = 4096;
// The arena is compacted when its unreachable bytes exceed its reachable ones by this much.
constexpr size_t kCompactSlack = 1u << 16;
// Past this capacity an emptied batch gives its arena back instead of keeping it for reuse.
constexpr size_t kKeptArenaCapacity = 4u << 20;
} // namespace

DbWriteBatch::DbWriteBatch(uint64_t maxKeySize, const KeyComparatorPtr& comparator)
    : m_maxKeySize(maxKeySize), m_comparator(comparator)
{
}

size_t DbWriteBatch::Append(MemRange bytes)
{
    const size_t at = m_arena.size();
    if (bytes.Size() != 0)
        m_arena.insert(m_arena.end(), bytes.Data(), bytes.Data() + bytes.Size());
    return at;
}

bool DbWriteBatch::InArena(MemRange bytes) const
{
    return bytes.Size() != 0 && bytes.Data() >= m_arena.data() && bytes.Data() < m_arena.data() + m_arena.size();
}

void DbWriteBatch::Record(KeyStoreOperation operation, MemRange key, MemRange value)
{
    if (InArena(key) || InArena(value))
    {
        // Bytes this batch showed a visitor: growing the arena would move them while they are copied.
        const std::string keyCopy = key.ToString();
        const std::string valueCopy = value.ToString();
        Record(operation, MemRange(keyCopy.data(), keyCopy.size()), MemRange(valueCopy.data(), valueCopy.size()));
        return;
    }
    Entry entry;
    entry.operation = operation;
    entry.keySize = key.Size();
    entry.valueSize = value.Size();
    entry.key = Append(key);
    entry.value = Append(value);
    m_entries.push_back(entry);
    const size_t recent = m_entries.size() - m_settled;
    if (recent > kSettleAfter && recent > m_settled)
        Settle();
}

void DbWriteBatch::Put(MemRange key, MemRange value)
{
    Record(KeyStoreOperation::Put, key, value);
    ++m_stats.puts;
}

void DbWriteBatch::Delete(MemRange key)
{
    Record(KeyStoreOperation::Delete, key, MemRange());
    ++m_stats.deletes;
}

void DbWriteBatch::Settle() const
{
    // While a visit runs, the entries it walks stay where they are.
    if (m_settled == m_entries.size() || m_visiting)
        return;
    const auto less = [this](const Entry& a, const Entry& b) { return m_comparator->Compare(KeyOf(a), KeyOf(b)) < 0; };
    // Sorted into new lists, so that a comparator that throws leaves the entries as they were.
    std::vector<Entry> recent(m_entries.begin() + static_cast<std::ptrdiff_t>(m_settled), m_entries.end());
    std::stable_sort(recent.begin(), recent.end(), less);
    std::vector<Entry> merged;
    merged.reserve(m_entries.size());
    // Settled entries go before recent ones of an equal key: they were recorded first.
    std::merge(m_entries.begin(), m_entries.begin() + static_cast<std::ptrdiff_t>(m_settled), recent.begin(),
               recent.end(), std::back_inserter(merged), less);
    size_t kept = 0;
    size_t live = 0;
    for (size_t i = 0; i < merged.size();)
    {
        size_t last = i;
        while (last + 1 < merged.size() && !less(merged[i], merged[last + 1]))
            ++last;
        Entry& out = merged[kept++];
        const Entry first = merged[i];
        out = merged[last];
        out.key = first.key;
        out.keySize = first.keySize;
        live += out.keySize + out.valueSize;
        i = last + 1;
    }
    merged.resize(kept);
    m_entries.swap(merged);
    m_settled = m_entries.size();
    m_liveBytes = live;
    if (m_arena.size() > 2 * m_liveBytes + kCompactSlack)
        CompactArena();
}

void DbWriteBatch::CompactArena() const
{
    std::vector<char> arena;
    arena.reserve(m_liveBytes);
    for (Entry& entry : m_entries)
    {
        const size_t key = arena.size();
        arena.insert(arena.end(), m_arena.data() + entry.key, m_arena.data() + entry.key + entry.keySize);
        const size_t value = arena.size();
        arena.insert(arena.end(), m_arena.data() + entry.value, m_arena.data() + entry.value + entry.valueSize);
        entry.key = key;
        entry.value = value;
    }
    m_arena.swap(arena);
}

void DbWriteBatch::Clear()
{
    m_entries.clear();
    m_arena.clear();
    if (m_arena.capacity() > kKeptArenaCapacity)
    {
        std::vector<char>().swap(m_arena);
        std::vector<Entry>().swap(m_entries);
    }
    m_settled = 0;
    m_liveBytes = 0;
}

size_t DbWriteBatch::GetCount() const
{
    Settle();
    return m_entries.size();
}

void DbWriteBatch::Visit(const Visitor& fn)
{
    Settle();
    // By index and copy: a visitor that records into this batch grows the lists and the arena.
    m_visiting = true;
    ScopeExit visited([this] { m_visiting = false; });
    const size_t count = m_entries.size();
    for (size_t i = 0; i < count; ++i)
    {
        const Entry entry = m_entries[i];
        fn(entry.operation, KeyOf(entry), entry.operation == KeyStoreOperation::Put ? ValueOf(entry) : MemRange());
    }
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
    Settle();
    for (const Entry& entry : m_entries)
    {
        const MemRange key = KeyOf(entry);
        ValidateKey(key);
        if (entry.operation == KeyStoreOperation::Delete)
            ApplyDelete(key);
        else
            ApplyPut(key, ValueOf(entry));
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
    Clear();
}

KeyStoreStats DbWriteBatch::TakeCounters()
{
    KeyStoreStats taken = m_stats;
    m_stats = KeyStoreStats();
    return taken;
}
