#include "MetaStore/MetaStore/StageProcHost.h"

#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/Common/StagePersistentIterator.h"

StageProcHost::StageProcHost(const Logger& logger, const QueryLimit& limit, int64_t maxProcessingTimeMs)
    : Logger(logger), m_limit(limit), m_maxProcessingTimeMs(maxProcessingTimeMs),
      m_start(std::chrono::steady_clock::now()), m_boxedOverhead(CalculateBoxedOverhead())
{
}

uint64_t StageProcHost::CalculateBoxedOverhead()
{
    BoxedKeyValue pair(BoxedKey::FromUnboxed(KeyPartition::App, ConstTuple()),
                       BoxedValue::FromUnboxed(ConstTuple(), nullptr));
    pair.value.SetSyncTime(Version(1, 1));
    pair.value.SetModTime(Version(1, 1));
    pair.value.SetKeyState(1);
    return pair.GetBoxedSize();
}

void StageProcHost::Reserve(const ConstTuple& key, const ConstTuple& value)
{
    m_reservedSize += key.Size() + value.Size() + m_boxedOverhead;
    ++m_reservedKeys;
}

bool StageProcHost::IsTimedOut() const
{
    const int64_t elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count();
    return elapsed >= m_maxProcessingTimeMs;
}

StageDataResultStatus StageProcHost::AddDataResult(BoxedRange&& range, BoxedKey&& startKey, StageIterator* source,
                                                   bool limited, bool force)
{
    const uint64_t usedKeys = m_dataKeys + m_reservedKeys;
    const uint64_t usedSize = m_dataSize + m_reservedSize;
    const bool spent = m_limit.maxKeys <= usedKeys || m_limit.maxSize <= usedSize;
    if (spent && !force)
        return StageDataResultStatus{true, std::move(startKey)};

    std::unique_ptr<IteratorLimiterBase> limiter;
    if (limited)
    {
        QueryLimit left;
        left.maxKeys = m_limit.maxKeys > usedKeys ? m_limit.maxKeys - usedKeys : 0;
        left.maxSize = m_limit.maxSize > usedSize ? m_limit.maxSize - usedSize : 0;
        limiter = std::make_unique<IteratorLimiter>(left);
    }
    auto copy = std::make_unique<StagePersistentIterator>(source, std::move(limiter));
    const bool truncated = copy->IsTruncated();
    if (truncated && copy->GetCount() == 0)
        return StageDataResultStatus{true, std::move(startKey)};

    m_dataKeys += copy->GetCount();
    m_dataSize += copy->GetTotalSize();

    StageDataResultStatus status;
    status.isTruncated = truncated;
    BoxedRange covered;
    if (truncated)
    {
        BoxedKey last = copy->GetEntries().back().key;
        covered = BoxedRange(BoxedKey(startKey), BoxedKey(last));
        status.nextKey = std::move(last);
    }
    else
        covered = BoxedRange(BoxedKey(startKey), BoxedKey(range.End()));

    StageKeyRangeData data(std::move(range), std::move(copy), Tuple());
    if (covered != data.GetEntireRange())
        data.SetDataRange(covered);
    if (IsEnabled(LogLevel::Trace))
        LogUnconditional(LogLevel::Trace, "Added storedProc result; range: ", data.GetDataRange(),
                         ", currentKeys: ", m_dataKeys, ", currentSize: ", m_dataSize,
                         " isTruncated=", truncated ? 1 : 0);
    m_result.data.push_back(std::move(data));
    return status;
}

StageProcResult StageProcHost::GetResult()
{
    StageProcResult result;
    result.result = std::move(m_result.result);
    result.data = std::move(m_result.data);
    result.cursor = std::move(m_result.cursor);
    result.storeTime = m_result.storeTime;
    m_result = StageProcResult();
    return result;
}
