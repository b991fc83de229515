#include "KeyStore/V3/VersionedKeyStore/BlackListPrefixProvider.h"

namespace V3
{
BlackListPrefixProvider::BlackListPrefixProvider(std::vector<Tuple> localPrefixes, std::vector<Tuple> prefixes,
                                                 std::vector<Tuple> extendedPrefixes)
    : m_localPrefixes(std::move(localPrefixes)), m_prefixes(std::move(prefixes)),
      m_extendedPrefixes(std::move(extendedPrefixes))
{
    m_extendedPrefixes.insert(m_extendedPrefixes.end(), m_prefixes.begin(), m_prefixes.end());
}

bool BlackListPrefixProvider::StartsWith(const ConstTuple& key, const ConstTuple& prefix)
{
    const size_t count = prefix.ElementCount();
    if (key.ElementCount() < count)
        return false;
    return key.SubTuple(0, count).Compare(prefix, true) == 0;
}

bool BlackListPrefixProvider::IsBlackListed(const ConstTuple& key, const std::vector<Tuple>& prefixes)
{
    for (const Tuple& prefix : prefixes)
        if (StartsWith(key, prefix))
            return true;
    return false;
}

std::vector<Tuple> BlackListPrefixProvider::GetPrefixesForFetchUpdates(const FetchUpdatesOptions& options) const
{
    std::vector<Tuple> result = options.flag ? m_extendedPrefixes : m_prefixes;
    for (const Tuple& local : m_localPrefixes)
    {
        bool covered = false;
        for (const Tuple& wanted : options.prefixes)
            covered = covered || StartsWith(local, wanted);
        if (!covered)
            result.push_back(local);
    }
    return result;
}

std::vector<Tuple> BlackListPrefixProvider::GetPrefixesForFetchRanges(const FetchRangesOptions& options) const
{
    return options.flag ? m_extendedPrefixes : m_prefixes;
}
} // namespace V3
