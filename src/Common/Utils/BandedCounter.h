#pragma once
// A histogram of counts over fixed value bands.
//
// The bounds are given ascending at construction; band i holds the values from bound i up to (not
// including) bound i + 1, the last band everything from the last bound up, and values below the first
// bound count in the first band. Readers take the counts in bound order, one per bound.
//
// Not thread-safe: owned by one actor or guarded by its owner.

#include <algorithm>
#include <cstdint>
#include <vector>

template <class T> class BandedCounter
{
public:
    explicit BandedCounter(std::vector<T> bounds) : m_bounds(std::move(bounds)), m_counts(m_bounds.size(), 0) {}
    BandedCounter(const BandedCounter&) = default;
    BandedCounter& operator=(const BandedCounter&) = default;
    virtual ~BandedCounter() = default;

    // Counts one occurrence of `value` in its band. Does nothing when there are no bounds.
    void Add(const T& value)
    {
        if (m_bounds.empty())
            return;
        auto above = std::upper_bound(m_bounds.begin(), m_bounds.end(), value);
        const size_t band = above == m_bounds.begin() ? 0 : static_cast<size_t>(above - m_bounds.begin()) - 1;
        ++m_counts[band];
    }

    const std::vector<T>& GetBounds() const { return m_bounds; }
    const std::vector<uint64_t>& GetCounts() const { return m_counts; }

private:
    std::vector<T> m_bounds;
    std::vector<uint64_t> m_counts;
};
