#include "Common/BasicTypes/VersionVector.h"

#include <algorithm>

const VersionVector VersionVector::ZERO{};

namespace
{
struct NodeLess
{
    bool operator()(const Version& v, uint32_t node) const { return v.GetNodeId() < node; }
};

// Walks both vectors in node order, skipping zero entries, and calls f(lhsCounter, rhsCounter) for every
// node that has a non-zero counter on either side (the missing side reads 0). Stops early when f returns
// false; returns whether the walk completed.
template <class F> bool WalkNonZero(const VersionVector& lhs, const VersionVector& rhs, F&& f)
{
    auto l = lhs.begin();
    auto r = rhs.begin();
    const auto lEnd = lhs.end();
    const auto rEnd = rhs.end();
    for (;;)
    {
        while (l != lEnd && l->GetValue() == 0)
            ++l;
        while (r != rEnd && r->GetValue() == 0)
            ++r;
        if (l == lEnd && r == rEnd)
            return true;
        uint64_t lv = 0;
        uint64_t rv = 0;
        if (r == rEnd || (l != lEnd && l->GetNodeId() < r->GetNodeId()))
            lv = (l++)->GetValue();
        else if (l == lEnd || r->GetNodeId() < l->GetNodeId())
            rv = (r++)->GetValue();
        else
        {
            lv = (l++)->GetValue();
            rv = (r++)->GetValue();
        }
        if (!f(lv, rv))
            return false;
    }
}
} // namespace

VersionVector::VersionVector(std::initializer_list<Version> versions)
{
    for (const Version& v : versions)
        *this += v;
}

bool VersionVector::GetInsertPosition(NodeId node, iterator& position)
{
    position = std::lower_bound(m_entries.begin(), m_entries.end(), node.value, NodeLess());
    return position != m_entries.end() && position->GetNodeId() == node.value;
}

bool VersionVector::GetInsertPosition(NodeId node, const_iterator& position) const
{
    position = std::lower_bound(m_entries.begin(), m_entries.end(), node.value, NodeLess());
    return position != m_entries.end() && position->GetNodeId() == node.value;
}

bool VersionVector::Contains(NodeId node) const
{
    const_iterator it;
    return GetInsertPosition(node, it);
}

uint64_t VersionVector::operator[](NodeId node) const
{
    const_iterator it;
    return GetInsertPosition(node, it) ? it->GetValue() : 0;
}

VersionVector::iterator VersionVector::Add(const Version& version)
{
    iterator it;
    if (GetInsertPosition(version.GetNodeId(), it))
        VELOR_THROW(VersionIdError("The ID already exists in the version vector."), version);
    return m_entries.insert(it, version);
}

void VersionVector::Update(NodeId node, uint64_t counter)
{
    iterator it;
    if (!GetInsertPosition(node, it))
        VELOR_THROW(VersionIdError("The ID do not exist in the version vector."), node.value);
    *it = Version(node, counter);
}

VersionVector& VersionVector::operator+=(const Version& version)
{
    iterator it;
    if (GetInsertPosition(version.GetNodeId(), it))
    {
        if (version.GetValue() > it->GetValue())
            *it = version;
    }
    else
        m_entries.insert(it, version);
    return *this;
}

VersionVector& VersionVector::operator+=(const VersionVector& other)
{
    // One linear walk: entries of `other` that fall between ours are set aside and inserted afterwards,
    // the tail of `other` beyond our last node is appended.
    std::vector<Version> aside;
    size_t i = 0;
    auto o = other.m_entries.begin();
    const auto oEnd = other.m_entries.end();
    while (i < m_entries.size() && o != oEnd)
    {
        const uint32_t mine = m_entries[i].GetNodeId();
        if (mine == o->GetNodeId())
        {
            if (o->GetValue() > m_entries[i].GetValue())
                m_entries[i] = *o;
            ++i;
            ++o;
        }
        else if (mine < o->GetNodeId())
            ++i;
        else
            aside.push_back(*o++);
    }
    if (!aside.empty())
    {
        std::vector<Version> merged;
        merged.reserve(m_entries.size() + aside.size() + static_cast<size_t>(oEnd - o));
        std::merge(m_entries.begin(), m_entries.end(), aside.begin(), aside.end(), std::back_inserter(merged),
                   [](const Version& a, const Version& b) { return a.GetNodeId() < b.GetNodeId(); });
        m_entries.swap(merged);
    }
    m_entries.insert(m_entries.end(), o, oEnd);
    return *this;
}

bool VersionVector::LessOrEqual(const VersionVector& other) const
{
    return WalkNonZero(*this, other, [](uint64_t l, uint64_t r) { return l <= r; });
}

bool VersionVector::LessThan(const VersionVector& other) const
{
    bool strictlySmaller = false;
    const bool lessOrEqual = WalkNonZero(*this, other,
                                         [&](uint64_t l, uint64_t r)
                                         {
                                             if (l < r)
                                                 strictlySmaller = true;
                                             return l <= r;
                                         });
    return lessOrEqual && strictlySmaller;
}

bool VersionVector::Equal(const VersionVector& other) const
{
    return WalkNonZero(*this, other, [](uint64_t l, uint64_t r) { return l == r; });
}

uint64_t VersionVector::Sum() const
{
    uint64_t sum = 0;
    for (const Version& v : m_entries)
        sum += v.GetValue();
    return sum;
}

size_t VersionVector::Serialize(MutableBufferBase* buffer, size_t offset) const
{
    char count[8];
    const uint64_t n = m_entries.size();
    for (size_t i = 0; i < 8; ++i)
        count[i] = static_cast<char>(n >> (8 * i));
    buffer->Copy(MemRange(count, 8), offset, 8);
    offset += 8;
    for (const Version& v : m_entries)
        offset = v.Serialize(buffer, offset);
    return offset;
}

VersionVector VersionVector::Deserialize(const MemRange& range)
{
    range.VerifySize<uint64_t>(0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(range.Data());
    uint64_t count = 0;
    for (size_t i = 0; i < 8; ++i)
        count |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    const size_t versionBytes = Version::GetByteLength();
    // Check the count against the bytes before reserving, so a forged count cannot ask for a huge block.
    if (count > (range.Size() - 8) / versionBytes)
        VELOR_THROW(SerializationException("Unable to deserialize Version"), range.Size(), count);
    VersionVector result;
    result.m_entries.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i)
    {
        const size_t offset = 8 + static_cast<size_t>(i) * versionBytes;
        const Version v = Version::Deserialize(MemRange(range.Data() + offset, range.Size() - offset));
        if (!result.m_entries.empty() && result.m_entries.back().GetNodeId() >= v.GetNodeId())
            VELOR_THROW(SerializationException("Unable to deserialize VersionVector"), "entries out of node order",
                        result.m_entries.back(), v);
        result.m_entries.push_back(v);
    }
    return result;
}

std::ostream& operator<<(std::ostream& os, const VersionVector& vector)
{
    os << '{';
    bool first = true;
    for (const Version& v : vector)
    {
        if (!first)
            os << ", ";
        first = false;
        os << v;
    }
    return os << '}';
}
