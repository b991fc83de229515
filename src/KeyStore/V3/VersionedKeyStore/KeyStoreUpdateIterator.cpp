#include "KeyStore/V3/VersionedKeyStore/KeyStoreUpdateIterator.h"

#include "Common/Exception/Exception.h"
#include "KeyStore/V3/VersionedKeyStore/BlackListPrefixProvider.h"
#include "KeyStore/V3/VersionedKeyStore/KeySpace.h"

#include <typeinfo>

namespace V3
{
KeyStoreUpdateIterator::KeyStoreUpdateIterator(const Logger* logger, ConsistentKeyStoreBase* store,
                                               const VersionVector& from, const VersionVector& to, uint64_t sizeLimit,
                                               std::chrono::milliseconds timeLimit, const std::vector<Tuple>& prefixes,
                                               std::unique_ptr<SteadyClock> clock)
    : m_logger(logger), m_store(store), m_from(from), m_to(to), m_sizeLimit(sizeLimit), m_timeLimit(timeLimit),
      m_prefixes(prefixes), m_clock(clock ? std::move(clock) : std::make_unique<SteadyClock>()), m_start(m_clock->Now())
{
    MoveFirst();
}

bool KeyStoreUpdateIterator::IsTruncated() const
{
    if (m_iterator)
        return false;
    return (m_sizeLimit != 0 && m_accumulated >= m_sizeLimit) || m_timeExceeded;
}

void KeyStoreUpdateIterator::MoveFirst()
{
    m_accumulated = 0;
    m_updateKeys = 0;
    m_skippedKeys = 0;
    m_reached.assign(m_from.begin(), m_from.end());
    m_r = 0;
    m_t = 0;
    m_iterator.reset();
    Walk();
}

void KeyStoreUpdateIterator::MoveNext()
{
    if (!m_iterator)
        return;
    m_iterator->MoveNext();
    if (!FindRecord())
        Walk();
}

VersionVector KeyStoreUpdateIterator::GetReached() const
{
    VersionVector result;
    for (const Version& version : m_reached)
        result.Add(version);
    return result;
}

void KeyStoreUpdateIterator::Walk()
{
    const auto& to = m_to.GetEntries();
    while (m_r < m_reached.size() && m_t < to.size())
    {
        const NodeId rn = m_reached[m_r].GetNodeId();
        const NodeId tn = to[m_t].GetNodeId();
        if (rn < tn)
        {
            m_reached.erase(m_reached.begin() + m_r);
            continue;
        }
        if (tn < rn)
        {
            m_reached.insert(m_reached.begin() + m_r, Version(tn, 0));
            continue;
        }
        if (m_reached[m_r].GetValue() >= to[m_t].GetValue())
        {
            m_reached[m_r] = to[m_t];
            ++m_r;
            ++m_t;
            continue;
        }
        const uint64_t counter = m_reached[m_r].GetValue();
        const uint64_t start = counter == 0 ? 0 : counter + 1;
        ++m_r;
        const Version end = to[m_t++];
        if (OpenRange(end.GetNodeId(), start, end.GetValue()))
            return;
    }
    while (m_t < to.size())
    {
        const Version end = to[m_t++];
        m_reached.insert(m_reached.begin() + m_r, Version(end.GetNodeId(), 0));
        ++m_r;
        if (OpenRange(end.GetNodeId(), 0, end.GetValue()))
            return;
    }
    m_reached.erase(m_reached.begin() + m_r, m_reached.end());
    m_iterator.reset();
}

bool KeyStoreUpdateIterator::OpenRange(NodeId node, uint64_t from, uint64_t to)
{
    m_iterator = m_store->GetIterator(KeySpaceVersion::MakeNodeRange(node, from, to));
    if (FindRecord())
        return true;
    m_iterator.reset();
    return false;
}

void KeyStoreUpdateIterator::Stop()
{
    m_iterator.reset();
    m_currentKey = Tuple();
    m_valueRange = MemRange();
}

bool KeyStoreUpdateIterator::FindRecord()
{
    while (m_iterator && m_iterator->IsValid())
    {
        const ConstTuple indexKey(m_iterator->GetKey());
        const MemRange kind = m_iterator->GetValue();
        if (kind.Size() < 1)
            VELOR_THROW(std::bad_cast(), "empty version index value: ", indexKey);
        const Version version = indexKey.Get(1).AsVersion();
        m_currentKey = KeySpaceVersion::ToRecordKey(indexKey, static_cast<uint8_t>(kind.Data()[0]));
        const bool blackListed = BlackListPrefixProvider::IsBlackListed(m_currentKey, m_prefixes);
        if (blackListed)
            ++m_skippedKeys;
        else
        {
            ++m_updateKeys;
            m_valueRange = m_store->Get(m_currentKey.ToMemRange(), &m_value);
            m_accumulated += m_valueRange.Size() + m_currentKey.Size();
        }
        if (m_lastVersion != Version::Zero && version != m_lastVersion)
        {
            if (m_sizeLimit != 0 && m_accumulated >= m_sizeLimit)
            {
                Stop();
                return false;
            }
            const int64_t elapsed = m_clock->Now() - m_start;
            if (m_timeExceeded)
            {
                Stop();
                return false;
            }
            if (m_timeLimit.count() > 0 && m_timeLimit.count() * 1000000 < elapsed)
            {
                m_timeExceeded = true;
                if (m_logger)
                    LOG_DEBUG(*m_logger, "KeyStoreUpdateIterator taking too much time ", elapsed / 1000000,
                              "ms. updateKeys=", m_updateKeys, ", skippedKeys=", m_skippedKeys);
                Stop();
                return false;
            }
        }
        m_lastVersion = version;
        m_reached[m_r - 1] = version;
        if (!blackListed)
            return true;
        m_iterator->MoveNext();
    }
    return false;
}
} // namespace V3
