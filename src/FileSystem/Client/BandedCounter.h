#pragma once
// BandedCounter: a histogram with fixed bands. It is built from the band bounds, in ascending order, and
// holds one count per bound, all zero at the start. Add counts a value in the band of the greatest bound
// that does not exceed it (values below the first bound count in the first band). A plain value: a copy
// has counts of its own. Not thread-safe.

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

template <class T> class BandedCounter
{
public:
    explicit BandedCounter(std::vector<T> bounds) : m_bounds(std::move(bounds)), m_counts(m_bounds.size(), 0)
    {
        if (m_bounds.empty() || !std::is_sorted(m_bounds.begin(), m_bounds.end()))
            throw std::invalid_argument("BandedCounter bounds must be a non-empty ascending list");
    }

    void Add(T value)
    {
        auto it = std::upper_bound(m_bounds.begin(), m_bounds.end(), value);
        size_t band = it == m_bounds.begin() ? 0 : size_t(it - m_bounds.begin()) - 1;
        ++m_counts[band];
    }

    const std::vector<T>& GetBounds() const { return m_bounds; }
    const std::vector<uint64_t>& GetCounts() const { return m_counts; }

private:
    std::vector<T> m_bounds;
    std::vector<uint64_t> m_counts;
};
