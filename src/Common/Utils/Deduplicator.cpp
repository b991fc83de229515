#include "Common/Utils/Deduplicator.h"

#include <algorithm>

Deduplicator::Deduplicator(uint32_t capacity) : m_capacity(capacity)
{
    m_texts.reserve(capacity);
}

bool Deduplicator::HasDuplicate(const std::string& text) const
{
    return std::find(m_texts.begin(), m_texts.end(), text) != m_texts.end();
}

bool Deduplicator::Insert(const std::string& text)
{
    if (HasDuplicate(text))
        return false;
    if (m_capacity == 0)
        return true;
    if (m_texts.size() >= m_capacity)
        m_texts.erase(m_texts.begin());
    m_texts.push_back(text);
    return true;
}
