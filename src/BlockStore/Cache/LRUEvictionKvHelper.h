#pragma once
// The bookkeeping records of the eviction order:
//
//   ("ME", u8 0) / ("ME", u8 1) / ("ME", u8 2)   raw u64   last used sequence, locked, evictable (only while
//                                                          closed)
//   ("S", u64 page)                              raw u64   the page's sequence; 0 (LOCKED_SEQNUM) = locked
//   ("P", u64 sequence)                          raw u64   the page of an evictable sequence
//
// "P" walks from the least recently used page. Stateless.

#include <cstdint>

#include "Common/Tuple/Tuple.h"
#include "KeyStore/Common/KeyRange.h"

class KeyStore;

namespace BlockStore
{

class LRUEvictionKvHelper
{
public:
    static constexpr uint64_t LOCKED_SEQNUM = 0;

    struct State
    {
        uint64_t lastUsedSequence = 0;
        uint64_t lockedCount = 0;
        uint64_t evictableCount = 0;
        bool operator==(const State&) const = default;
    };

    static State LoadState(KeyStore* store);
    static void SaveState(KeyStore* store, const State& state);
    static void DeleteState(KeyStore* store);

    static Tuple PageKey(uint64_t pageId);
    static uint64_t TrackedPageId(const ConstTuple& key);
    static Tuple SequenceKey(uint64_t sequence);
    static uint64_t SequenceNumber(const ConstTuple& key);

    // ("P", u64 1) to ("P", MAX): sequence 0 never names an evictable page.
    static KeyRange EvictablePagesBySequence();
    static KeyRange TrackedPages();
};

} // namespace BlockStore
