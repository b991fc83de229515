// The answer of VersionedKeyStore::GetIterator: copies of the (inner key, value) pairs of the live records
// in a range, in inner-key order, owned by the iterator, so later writes to the store do not change it.
// Truncated when a limit stopped the fill.
#pragma once

#include "Common/Tuple/Tuple.h"
#include "KeyStore/Common/TupleIterator.h"

#include <utility>
#include <vector>

namespace V3
{
class VersionedKeyStoreIterator : public IteratorBase<ConstTuple, ConstTuple>
{
public:
    VersionedKeyStoreIterator(std::vector<std::pair<Tuple, Tuple>> results, bool truncated)
        : m_results(std::move(results)), m_truncated(truncated)
    {
    }

    bool IsValid() const override { return m_cursor < m_results.size(); }
    bool IsTruncated() const override { return m_truncated; }
    bool IsOffline() const override { return false; }
    ConstTuple GetKey() const override { return m_results[m_cursor].first; }
    ConstTuple GetValue() const override { return m_results[m_cursor].second; }
    void MoveFirst() override { m_cursor = 0; }
    void MoveNext() override
    {
        if (IsValid())
            ++m_cursor;
    }

private:
    std::vector<std::pair<Tuple, Tuple>> m_results;
    size_t m_cursor = 0;
    bool m_truncated;
};
} // namespace V3
