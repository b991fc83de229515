// Named 64-bit counters kept in the meta space of the byte store, beside the versioned records and never
// versioned or synchronised:
//
//   key [0, 6, name as a byte range]  ->  value [u64: the counter's two's complement]
//
// Open loads every stored counter (a stored value wins) and stores the initial counters that have no
// record yet. Every SaveCounter flushes the store, so a change is durable when it returns. The counter
// operations themselves are not served by this library: they throw NotImplementedException. On the
// owning actor only.
#pragma once

#include "KeyStore/V3/ConsistentKeyStore/ConsistentKeyStoreBase.h"
#include "Node/AtomicCounterBase.h"

#include <optional>
#include <string>
#include <unordered_map>

namespace V3
{
class KeyStoreAtomicCounter : public AtomicCounterBase
{
public:
    KeyStoreAtomicCounter(ConsistentKeyStoreBase* store, std::unordered_map<std::string, int64_t> initialCounters);

    void Open();
    void LoadCounters();
    void SaveCounter(const std::string& name, int64_t value, const std::optional<int64_t>& previous);

    int64_t Exchange(const std::string& name, int64_t value) override;
    int64_t Increment(const std::string& name, int64_t value) override;
    int64_t ClampToMin(const std::string& name, int64_t value) override;
    void SetNodeIdReservedCount(int64_t count) override;

    const std::unordered_map<std::string, int64_t>& GetCounters() const { return m_counters; }
    bool IsOpen() const { return m_open; }

private:
    ConsistentKeyStoreBase* m_store;
    std::unordered_map<std::string, int64_t> m_initialCounters;
    std::unordered_map<std::string, int64_t> m_counters;
    bool m_open = false;
};
} // namespace V3
