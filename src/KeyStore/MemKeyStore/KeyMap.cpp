#include "KeyStore/MemKeyStore/KeyMap.h"

#include <stdexcept>

#include "Common/Exception/Exception.h"

namespace
{
MemRange ToRange(const KeyMap::BufferPtr& buffer)
{
    return buffer->ToMemRange();
}

KeyMap::BufferPtr CopyToBuffer(MemRange range)
{
    return std::make_shared<MutableBuffer>(range);
}
} // namespace

const KeyMap::Entry& KeyMap::EmptyPair()
{
    static const Entry empty{std::make_shared<MutableBuffer>(), std::make_shared<MutableBuffer>()};
    return empty;
}

bool KeyMap::IsEmptyPair(const Entry& entry)
{
    const Entry& empty = EmptyPair();
    return entry.first == empty.first && entry.second == empty.second;
}

KeyMap::KeyMap(const KeyComparatorPtr& comparator) : m_map(KeyComparatorAdapter(comparator)), m_comparator(comparator)
{
}

int KeyMap::Compare(const BufferPtr& a, const BufferPtr& b) const
{
    return m_comparator->Compare(ToRange(a), ToRange(b));
}

int64_t KeyMap::GetCount() const
{
    return m_base ? m_count + m_base->GetCount() : m_count;
}

const BufferBase* KeyMap::Find(MemRange key) const
{
    for (const KeyMap* layer = this; layer; layer = layer->m_base.get())
    {
        auto it = layer->m_map.find(key);
        if (it != layer->m_map.end())
            return it->second.get();
    }
    return nullptr;
}

MemRange KeyMap::Get(MemRange key, MutableBufferBase* out) const
{
    const BufferBase* value = Find(key);
    if (!value)
        VELOR_THROW(std::out_of_range("Key not found."));
    if (value->Size() == 0)
        return MemRange(out->Data(), 0);
    return out->Copy(value->ToMemRange(), 0, 0);
}

bool KeyMap::Exists(MemRange key) const
{
    return Find(key) != nullptr;
}

void KeyMap::Put(MemRange key, MemRange value)
{
    if (key.Size() == 0)
        VELOR_THROW(std::invalid_argument("Key cannot be empty."));
    Put(CopyToBuffer(key), CopyToBuffer(value));
}

void KeyMap::Delete(MemRange key)
{
    Delete(CopyToBuffer(key));
}

void KeyMap::Put(const BufferPtr& key, const BufferPtr& value)
{
    auto it = m_map.find(key);
    if (it == m_map.end())
    {
        if (!m_base || !m_base->Exists(ToRange(key)))
            ++m_count;
        m_map.emplace(key, value);
        return;
    }
    if (!it->second)
    {
        // A tombstone: the key becomes live again.
        m_map.erase(it);
        ++m_count;
        m_map.emplace(key, value);
        return;
    }
    it->second = value;
}

void KeyMap::Delete(const BufferPtr& key)
{
    auto it = m_map.find(key);
    if (it != m_map.end())
    {
        if (it->second)
            --m_count;
        if (!m_base)
            m_map.erase(it);
        else
            it->second = nullptr;
        return;
    }
    if (m_base && m_base->Exists(ToRange(key)))
    {
        --m_count;
        m_map.emplace(key, nullptr);
    }
}

void KeyMap::DeleteAll()
{
    m_base.reset();
    m_map.clear();
    m_count = 0;
}

std::shared_ptr<KeyMap> KeyMap::GetBase()
{
    if (!m_map.empty() || !m_base)
    {
        auto frozen = std::make_shared<KeyMap>(m_comparator);
        frozen->m_map = std::move(m_map);
        frozen->m_count = m_count;
        frozen->m_base = std::move(m_base);
        m_base = std::move(frozen);
        m_map = Map(KeyComparatorAdapter(m_comparator));
        m_count = 0;
    }
    return m_base;
}

void KeyMap::AbsorbStore(const KeyMap& frozen)
{
    KeyMap* upper = this;
    while (upper && upper->m_base.get() != &frozen)
        upper = upper->m_base.get();
    if (!upper)
        return;

    KeyMap& source = *upper->m_base;
    Map own = std::move(upper->m_map);
    upper->m_map = std::move(source.m_map);
    source.m_map = Map(KeyComparatorAdapter(m_comparator));
    upper->m_count = source.m_count;
    std::shared_ptr<KeyMap> keepAlive = std::move(upper->m_base);
    upper->m_base = std::move(source.m_base);
    for (auto& [key, value] : own)
    {
        if (value)
            upper->Put(key, value);
        else
            upper->Delete(key);
    }
}

KeyMap::Entry KeyMap::Forward(MemRange probe, bool inclusive) const
{
    auto it = inclusive ? m_map.lower_bound(probe) : m_map.upper_bound(probe);
    Entry baseCandidate = EmptyPair();
    if (m_base)
        baseCandidate = inclusive ? m_base->GetFirst(probe) : m_base->GetNext(probe);

    for (; it != m_map.end(); ++it)
    {
        if (IsEmptyPair(baseCandidate))
        {
            for (; it != m_map.end(); ++it)
                if (it->second)
                    return {it->first, it->second};
            return EmptyPair();
        }
        const int c = Compare(baseCandidate.first, it->first);
        if (c < 0)
            return baseCandidate;
        if (it->second)
            return {it->first, it->second};
        if (c == 0)
            baseCandidate = m_base->GetNext(ToRange(baseCandidate.first));
    }
    return baseCandidate;
}

KeyMap::Entry KeyMap::Backward(const MemRange* probe, bool inclusive) const
{
    // Own candidate: the last own entry not above (inclusive) or below (exclusive) the probe; with no
    // probe, the last own entry.
    Map::const_reverse_iterator it;
    if (!probe)
        it = m_map.rbegin();
    else
        it = Map::const_reverse_iterator(inclusive ? m_map.upper_bound(*probe) : m_map.lower_bound(*probe));

    Entry baseCandidate = EmptyPair();
    if (m_base)
        baseCandidate =
            !probe ? m_base->GetLastEntry() : (inclusive ? m_base->GetLast(*probe) : m_base->GetPrev(*probe));

    for (; it != m_map.rend(); ++it)
    {
        if (IsEmptyPair(baseCandidate))
        {
            for (; it != m_map.rend(); ++it)
                if (it->second)
                    return {it->first, it->second};
            return EmptyPair();
        }
        const int c = Compare(it->first, baseCandidate.first);
        if (c < 0)
            return baseCandidate;
        if (it->second)
            return {it->first, it->second};
        if (c == 0)
            baseCandidate = m_base->GetPrev(ToRange(baseCandidate.first));
    }
    return baseCandidate;
}

KeyMap::Entry KeyMap::GetFirst(MemRange probe) const
{
    return Forward(probe, true);
}

KeyMap::Entry KeyMap::GetNext(MemRange probe) const
{
    return Forward(probe, false);
}

KeyMap::Entry KeyMap::GetLast(MemRange probe) const
{
    return Backward(&probe, true);
}

KeyMap::Entry KeyMap::GetPrev(MemRange probe) const
{
    return Backward(&probe, false);
}

KeyMap::Entry KeyMap::GetLastEntry() const
{
    return Backward(nullptr, false);
}
