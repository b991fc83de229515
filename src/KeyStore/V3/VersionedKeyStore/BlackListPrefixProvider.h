// Which records a fetch leaves out. Three lists of state-key prefixes: local prefixes (records no fetch of
// updates carries unless it names them), the base list and an extended list, to which the constructor
// appends the base list. A key matches a prefix when it has at least as many elements and its leading
// elements compare equal (case-sensitive; an any element equals anything). A plain value.
#pragma once

#include "Common/Tuple/Tuple.h"
#include "KeyStore/V3/KeyStoreUpdater.h"

#include <vector>

namespace V3
{
class BlackListPrefixProvider
{
public:
    BlackListPrefixProvider() = default;
    BlackListPrefixProvider(std::vector<Tuple> localPrefixes, std::vector<Tuple> prefixes,
                            std::vector<Tuple> extendedPrefixes);

    // The extended or base list (by the options' flag), then each local prefix that none of the options'
    // prefixes covers.
    std::vector<Tuple> GetPrefixesForFetchUpdates(const FetchUpdatesOptions& options) const;
    // The extended or base list; local prefixes never.
    std::vector<Tuple> GetPrefixesForFetchRanges(const FetchRangesOptions& options) const;

    // True when `key` starts with one of `prefixes`.
    static bool IsBlackListed(const ConstTuple& key, const std::vector<Tuple>& prefixes);
    // True when the first prefix.ElementCount() elements of `key` compare equal to `prefix`.
    static bool StartsWith(const ConstTuple& key, const ConstTuple& prefix);

private:
    std::vector<Tuple> m_localPrefixes;
    std::vector<Tuple> m_prefixes;
    std::vector<Tuple> m_extendedPrefixes;
};
} // namespace V3
