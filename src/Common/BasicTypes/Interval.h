#pragma once
// Interval<T>: a half-open interval [begin, end) of ordered values, such as block indexes. Empty when begin
// is not below end; its length is end - begin. A plain value: no invariant is enforced, callers keep
// begin <= end.

#include <ostream>

template <class T> struct Interval
{
    T begin{};
    T end{};

    constexpr Interval() = default;
    constexpr Interval(T first, T last) : begin(first), end(last) {}

    constexpr bool IsEmpty() const { return !(begin < end); }
    constexpr T Length() const { return IsEmpty() ? T{} : T(end - begin); }
    constexpr bool Contains(const T& value) const { return !(value < begin) && value < end; }
    // True when both are non-empty and share at least one value.
    constexpr bool Overlaps(const Interval& other) const
    {
        return !IsEmpty() && !other.IsEmpty() && begin < other.end && other.begin < end;
    }

    constexpr bool operator==(const Interval& other) const { return begin == other.begin && end == other.end; }
    constexpr bool operator!=(const Interval& other) const { return !(*this == other); }
};

// "(" begin ", " end ")"
template <class T> std::ostream& operator<<(std::ostream& os, const Interval<T>& interval)
{
    return os << "(" << interval.begin << ", " << interval.end << ")";
}
