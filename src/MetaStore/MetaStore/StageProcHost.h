#pragma once
// The stage-level context of one stored procedure invocation, and its implementation, which keeps the
// answer within the call's budget (MaxKeys and MaxSize of the parameters).
//
// AddDataResult(range, start, source, limited, force), with used = data + reservations:
//   1. budget spent (keys <= used keys, or bytes <= used bytes) and not forced: nothing is added; the
//      answer is (truncated, start key)
//   2. otherwise the source is rewound and copied into a StagePersistentIterator, under an IteratorLimiter
//      over what is left when `limited` (it admits at least two entries), else wholly
//   3. truncated copy: the covered range runs from the start key to the last copied key, which is the
//      next key; otherwise it runs to the range's end and the next key is empty. The covered range is
//      the data range of the result when it differs from the given range.
// A source that reports truncation without yielding an entry is treated like a spent budget.
// Reserve charges a key, a value and the boxing overhead (an empty App key with times (1,1) and state 1)
// without adding data. IsTimedOut: whole milliseconds since construction >= the maximum processing time.

#include <chrono>
#include <cstdint>

#include "Common/Logger/Logger.h"
#include "KeyStore/Common/QueryLimit.h"
#include "MetaStore/Common/BoxedRange.h"
#include "MetaStore/Common/StageIterator.h"
#include "MetaStore/Common/StageProcResult.h"

struct StageDataResultStatus
{
    bool isTruncated = false;
    BoxedKey nextKey;
};

class StageProcContext
{
public:
    virtual ~StageProcContext() = default;
    virtual void SetScalarResult(Tuple&& result) = 0;
    virtual StageDataResultStatus AddDataResult(BoxedRange&& range, BoxedKey&& startKey, StageIterator* source,
                                                bool limited, bool force) = 0;
    virtual void SetCursor(const Tuple& cursor) = 0;
    virtual void Reserve(const ConstTuple& key, const ConstTuple& value) = 0;
    virtual uint64_t GetSize() const = 0;
    virtual bool IsTimedOut() const = 0;
};

class StageProcHost : public StageProcContext, public Logger
{
public:
    StageProcHost(const Logger& logger, const QueryLimit& limit, int64_t maxProcessingTimeMs);

    void SetScalarResult(Tuple&& result) override { m_result.result = std::move(result); }
    StageDataResultStatus AddDataResult(BoxedRange&& range, BoxedKey&& startKey, StageIterator* source, bool limited,
                                        bool force) override;
    void SetCursor(const Tuple& cursor) override { m_result.cursor = cursor; }
    void Reserve(const ConstTuple& key, const ConstTuple& value) override;
    uint64_t GetSize() const override { return m_dataSize; }
    bool IsTimedOut() const override;

    StageProcResult GetResult();

    static uint64_t CalculateBoxedOverhead();

private:
    QueryLimit m_limit;
    int64_t m_maxProcessingTimeMs;
    std::chrono::steady_clock::time_point m_start;
    uint64_t m_dataSize = 0;
    uint64_t m_dataKeys = 0;
    uint64_t m_reservedSize = 0;
    uint64_t m_reservedKeys = 0;
    StageProcResult m_result;
    uint64_t m_boxedOverhead;
};
