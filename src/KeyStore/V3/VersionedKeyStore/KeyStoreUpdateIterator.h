// The records of a store written with versions after `from` up to `to`, read from the version index node
// by node (in the order of `to`) and counter by counter, so that whole transactions come in order:
//
//   for each node n of `to`:   index run [255, (n, from[n] + 1)] .. [255, (n, to[n])]
//     each index record -> its state or snapshot key, unless black-listed -> (key, stored value)
//     at each change of version (a transaction boundary): stop when the bytes taken reach `sizeLimit`
//     (0: none) or the walk has run longer than `timeLimit` (0 or less: none)
//
// The first transaction is always taken whole, and a transaction is never split. The reached vector says
// how far the answer goes: for every node of `to`, the last version taken (black-listed records count),
// `from`'s counter where nothing was taken, `to`'s where `from` already covered it.
//
// Borrows the store; one caller, on the store's actor.
#pragma once

#include "Common/BasicTypes/VersionVector.h"
#include "Common/Buffers/MutableBuffer.h"
#include "Common/Logger/Logger.h"
#include "Common/Tuple/Tuple.h"
#include "KeyStore/Common/TupleIterator.h"
#include "KeyStore/V3/ConsistentKeyStore/ConsistentKeyStoreBase.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace V3
{
class KeyStoreUpdateIterator : public IteratorBase<ConstTuple, ConstTuple>
{
public:
    class SteadyClock
    {
    public:
        virtual ~SteadyClock() = default;
        virtual int64_t Now() const
        {
            return std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        }
    };

    KeyStoreUpdateIterator(const Logger* logger, ConsistentKeyStoreBase* store, const VersionVector& from,
                           const VersionVector& to, uint64_t sizeLimit, std::chrono::milliseconds timeLimit,
                           const std::vector<Tuple>& prefixes, std::unique_ptr<SteadyClock> clock);

    bool IsValid() const override { return m_iterator != nullptr; }
    bool IsTruncated() const override;
    bool IsOffline() const override { return false; }
    ConstTuple GetKey() const override { return m_currentKey; }
    ConstTuple GetValue() const override { return ConstTuple(m_valueRange); }
    void MoveFirst() override;
    void MoveNext() override;

    VersionVector GetReached() const;

private:
    void Walk();
    bool OpenRange(NodeId node, uint64_t from, uint64_t to);
    bool FindRecord();
    void Stop();

    const Logger* m_logger;
    ConsistentKeyStoreBase* m_store;
    VersionVector m_from;
    VersionVector m_to;
    uint64_t m_sizeLimit;
    std::chrono::milliseconds m_timeLimit;
    std::vector<Tuple> m_prefixes;
    uint64_t m_accumulated = 0;
    bool m_timeExceeded = false;
    uint32_t m_updateKeys = 0;
    uint32_t m_skippedKeys = 0;
    std::unique_ptr<SteadyClock> m_clock;
    int64_t m_start;
    std::vector<Version> m_reached;
    size_t m_r = 0;
    size_t m_t = 0;
    std::unique_ptr<KeyStoreIterator> m_iterator;
    Version m_lastVersion;
    Tuple m_currentKey;
    MutableBuffer m_value;
    MemRange m_valueRange;
};
} // namespace V3
