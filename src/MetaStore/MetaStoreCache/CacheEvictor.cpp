#include "MetaStore/MetaStoreCache/CacheEvictor.h"

#include "Actors/ExecuteGuarded.h"
#include "Common/Profile/ProfileScope.h"
#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/MetaStoreCache/KeyHelper.h"

namespace
{
using CacheSpace::KeyHelper;

bool IsUnset(const ConstBoxedKey& key)
{
    return key.IsBadValue() || key.Boxed().IsEmpty() || key.IsEmpty();
}

uint64_t ElapsedMs(std::chrono::steady_clock::time_point start)
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}
} // namespace

bool EvictionLimitChecker::IsLimitReached() const
{
    if (m_stopCondition && m_stopCondition())
        return true;
    if (!m_rangeVisited || m_maxTime == 0)
        return false;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_startTime).count();
    return elapsed > m_maxTime * 1000;
}

CacheEvictor::CacheEvictor(const CacheEvictorParams& params)
    : Logger(*params.logger, "Evictor"), m_registry(params.registry), m_updater(params.updater),
      m_accessor(params.accessor), m_storeSize(params.storeSize), m_control(params.control),
      m_dirtyData(params.dirtyData), m_accessTimes(params.accessTimes), m_staleTimes(params.updater, params.accessor)
{
}

void CacheEvictor::Open(StageIndexControl* indexControl)
{
    m_staleTimes.Load();
    m_cacheTime = ReadCacheTimeLimit();
    RegisterEvictionIndex(indexControl);
}

void CacheEvictor::RegisterEvictionIndex(StageIndexControl* indexControl)
{
    StageIndexBuilder builder;
    builder.filter = [](const ConstBoxedKey& key)
    { return !key.IsBadValue() && key.GetKeySpace() == KeyPartition::Floating; };
    builder.maker = [](const ConstBoxedKey& key, const ConstBoxedValue& value)
    { return KeyHelper::MakeIndexRecord(key, value); };
    indexControl->RegisterIndex(builder);
}

std::optional<uint64_t> CacheEvictor::ReadMaxTimeInIndex(const BoxedRange& range) const
{
    StageQuery query(range);
    query.limit.maxKeys = 1;
    std::unique_ptr<StageReverseIterator> it = m_accessor->GetReverseIterator(query);
    it->MoveLast();
    if (!it->IsValid())
        return std::nullopt;
    return KeyHelper::GetTimeFromIndexKey(it->GetKey());
}

uint64_t CacheEvictor::ReadCacheTimeLimit() const
{
    const uint64_t floating = ReadMaxTimeInIndex(KeyHelper::MakeCacheEvictionRange()).value_or(1);
    const uint64_t pinned = ReadMaxTimeInIndex(KeyHelper::MakePinRange()).value_or(1);
    return std::max(floating, pinned) + 1;
}

void CacheEvictor::Start()
{
    m_started = true;
    m_floatingCursor = BoxedKey();
    if (IsStaleDropActive())
    {
        LOG_INFO(*this, "Evicted all stale cache records");
        m_control->OnAllMetadataInvalidated();
    }
    ScheduleEvictionIfNeeded();
}

void CacheEvictor::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    if (enabled)
        ScheduleEvictionIfNeeded();
}

void CacheEvictor::SyncEnabled(bool enabled)
{
    m_syncEnabled = enabled;
    if (enabled)
    {
        ScheduleEvictionIfNeeded();
        return;
    }
    m_syncDisabledTime = m_cacheTime - 1;
    m_floatingCursor = BoxedKey();
}

bool CacheEvictor::IsStale(const BoxedRange& range) const
{
    const std::optional<uint64_t> staleTime = m_staleTimes.Get();
    if (!staleTime)
        return false;
    const std::optional<uint64_t> cached = m_registry->GetCachedTime(range);
    return cached && *cached < *staleTime;
}

void CacheEvictor::MarkAllStale()
{
    const uint64_t staleTime = m_cacheTime - 1;
    m_staleTimes.Set(staleTime);
    LOG_INFO(*this, "Marked everything stale until time ", staleTime);
    ++m_staleMarks;
    if (!m_started)
        return;
    LOG_INFO(*this, "Started evicting stale cache records up to cache time ", staleTime);
    LOG_INFO(*this, "Evicted all stale cache records");
    m_control->OnAllMetadataInvalidated();
    ScheduleEvictionIfNeeded();
}

double CacheEvictor::GetRatio() const
{
    const uint64_t size = m_storeSize->GetSize();
    const double ratio = static_cast<double>(size) / static_cast<double>(m_maxCacheSize);
    LOG_TRACE(*this, "CacheEvictor: size == ", size, "; maxSize == ", m_maxCacheSize, ", ratio == ", ratio);
    return ratio;
}

int CacheEvictor::GetUrgency() const
{
    if (IsStaleDropActive())
        return 2;
    const double ratio = GetRatio();
    if (ratio < m_nonEvictableRatio)
        return 0;
    return ratio < 1.0 ? 1 : 2;
}

bool CacheEvictor::IsFloatingCursorAtStart() const
{
    return IsUnset(m_floatingCursor);
}

uint64_t CacheEvictor::GetCursorTime() const
{
    return IsUnset(m_floatingCursor) ? 1 : KeyHelper::GetTimeFromIndexKey(m_floatingCursor);
}

bool CacheEvictor::IsEvictionAllowed() const
{
    return m_syncEnabled || GetCursorTime() < m_syncDisabledTime;
}

void CacheEvictor::ScheduleEvictionIfNeeded()
{
    if (!m_enabled)
        return;
    const int urgency = GetUrgency();
    if (m_scheduled || urgency == 0)
        return;
    m_scheduled = true;
    const int64_t delay = (urgency == 1 && !m_idle) ? 50 : (m_idle ? 0 : 1);
    m_control->ScheduleAfter(delay);
    m_idle = true;
    LOG_DEBUG(*this, "Metadata eviction rescheduled");
}

void CacheEvictor::EvictMetadata()
{
    m_scheduled = false;
    if (!m_started || !IsEvictionAllowed())
        return;
    ExecuteGuarded([this] { TryEvictMetadata(); },
                   [this](const std::string& text)
                   { LOG_ERROR(*this, "Error occured during metadata eviction schedule. Reason: ", text); },
                   ExceptionDetails::Detailed);
    ScheduleEvictionIfNeeded();
}

void CacheEvictor::TryEvictMetadata()
{
    VELOR_PROFILE_FUNCTION();
    LOG_DEBUG(*this, "Trying to evict metadata...");
    if (!m_enabled)
    {
        LOG_DEBUG(*this, "Nothing to evict.");
        return;
    }
    const bool stale = IsStaleDropActive();
    if (!stale)
    {
        const double ratio = GetRatio();
        if (ratio < m_nonEvictableRatio)
        {
            LOG_DEBUG(*this, "Nothing to evict.");
            return;
        }
        if (ratio < 1.0)
        {
            if (m_idle)
            {
                LOG_DEBUG(*this, "System is idle. Starting metadata eviction...");
                DoEvictMetadata();
            }
            return;
        }
    }
    LOG_DEBUG(*this, "Eviction urgency is High.", stale ? " There is stale metadata!" : "",
              " Starting metadata eviction ...");
    DoEvictMetadata();
}

void CacheEvictor::DoEvictMetadata()
{
    if (!m_enabled)
        return;
    LOG_DEBUG(*this, "Metadata eviction started.");
    const auto start = std::chrono::steady_clock::now();
    EvictionLimitChecker checker(MAX_EVICTION_TIME,
                                 [this]
                                 {
                                     if (!m_enabled)
                                         return true;
                                     if (IsStaleDropActive())
                                         return false;
                                     return GetRatio() < m_nonEvictableRatio;
                                 });
    if (IsStaleDropActive())
        EvictStaleRanges(&checker);
    else
        EvictNextFloatingRanges(&checker);
    const uint64_t elapsed = ElapsedMs(start);
    m_evictionTimeMs += elapsed;
    LOG_DEBUG(*this, "Metadata eviction finished. Eviction time : ", elapsed, "ms");
}

void CacheEvictor::RestampRecentlyUsed()
{
    m_registry->UpdateRecentlyUsedFloatingRanges(m_accessTimes->DrainAll());
}

void CacheEvictor::EvictNextFloatingRanges(EvictionLimitCheckerBase* checker)
{
    CacheLineIterator lines(m_accessor, CacheLineIterator::Type::Floating, m_floatingCursor, m_cacheTime - 1,
                            LINE_BATCH);
    auto keepCursor = [this, &lines]
    {
        if (lines.IsValid())
        {
            m_floatingCursor = BoxedKey::FromBoxed(lines.GetKey());
            return;
        }
        m_floatingCursor = BoxedKey();
        RestampRecentlyUsed();
    };
    checker->Init();
    try
    {
        EvictRanges(checker, &lines);
    }
    catch (...)
    {
        keepCursor();
        throw;
    }
    keepCursor();
}

void CacheEvictor::EvictStaleRanges(EvictionLimitCheckerBase* checker)
{
    const uint64_t staleTime = m_staleTimes.Get().value_or(0);
    CacheLineIterator soft(m_accessor, CacheLineIterator::Type::SoftPinned, BoxedKey(), staleTime, LINE_BATCH);
    CacheLineIterator floating(m_accessor, CacheLineIterator::Type::Floating, BoxedKey(), staleTime, LINE_BATCH);
    if (!soft.IsValid() && !floating.IsValid())
    {
        m_staleTimes.Reset();
        return;
    }
    checker->Init();
    EvictRanges(checker, &floating);
    EvictRanges(checker, &soft);
}

void CacheEvictor::EvictAllMetadata()
{
    m_accessTimes->Clear();
    LOG_INFO(*this, "Full metadata eviction started.");
    const auto start = std::chrono::steady_clock::now();
    m_floatingCursor = BoxedKey();
    CacheLineIterator lines(m_accessor, CacheLineIterator::Type::Floating, BoxedKey(), m_cacheTime - 1, LINE_BATCH);
    EvictionLimitChecker checker(EvictionLimitChecker::UnlimitedTime, [] { return false; });
    checker.Init();
    EvictRanges(&checker, &lines);
    const uint64_t elapsed = ElapsedMs(start);
    m_evictionTimeMs += elapsed;
    LOG_INFO(*this, "Full metadata eviction finished. Eviction time: ", elapsed, "ms");
}

void CacheEvictor::EvictRanges(EvictionLimitCheckerBase* checker, StageIterator* lines)
{
    Batch batch;
    while (!checker->IsLimitReached() && lines->IsValid())
    {
        const BoxedKey line = BoxedKey::FromBoxed(lines->GetKey());
        LOG_TRACE(*this, "Trying to evict range ", line);
        if (!m_lockedTimes.empty() && KeyHelper::GetTimeFromIndexKey(line) >= *m_lockedTimes.begin())
        {
            LOG_TRACE(*this, "Range locked: ", line);
        }
        else if (!IsRecentlyUsedFloatingRange(line) && AddKeysForEviction(line, &batch) &&
                 batch.updates.GetCount() > m_evictionBatchKeys)
        {
            CommitUpdates(&batch);
            batch = Batch();
        }
        lines->MoveNext();
        checker->OnRangeVisited();
    }
    if (!batch.updates.IsEmpty())
        CommitUpdates(&batch);
}

bool CacheEvictor::IsRecentlyUsedFloatingRange(const ConstBoxedKey& line) const
{
    if (line.GetKeySpace() != KeyPartition::Floating)
        return false;
    const BoxedRange range = KeyHelper::GetCacheRangeFromIndexKey(line);
    if (!m_accessTimes->HasOverlapping(range))
        return false;
    LOG_TRACE(*this, "Skipping recently used range: ", range);
    return true;
}

bool CacheEvictor::AddKeysForEviction(const ConstBoxedKey& line, Batch* batch)
{
    const BoxedRange range = KeyHelper::GetCacheRangeFromIndexKey(line);
    LOG_TRACE(*this, "Iterating range for eviction: ", range);
    const bool checkDirty = m_dirtyData && m_dirtyData->HasDirtyData();
    MetaStoreUpdates deletes(MetaStoreUpdates::Local);
    StageQuery query(range);
    for (std::unique_ptr<StageIterator> it = m_accessor->GetIterator(query); it->IsValid(); it->MoveNext())
    {
        if (checkDirty && m_dirtyData->IsValueDirty(it->GetValue()))
        {
            LOG_TRACE(*this, "Skipping dirty range: ", line);
            return false;
        }
        deletes.AddDelete(BoxedKey::FromBoxed(it->GetKey()));
    }
    batch->updates.Combine(&deletes);
    m_registry->DeleteRange(range, &batch->updates);
    batch->ranges.push_back(range);
    return true;
}

void CacheEvictor::CommitUpdates(Batch* batch)
{
    if (IsEnabled(LogLevel::Trace))
        for (const MetaStoreUpdate& update : batch->updates)
            LOG_TRACE(*this, "Evicting key: ", update.key);
    const uint64_t keys = batch->updates.GetCount();
    const MetaStoreUpdatesList list{&batch->updates};
    m_updater->PrepareUpdates(list);
    m_updater->CommitUpdates(list);
    m_evictedRanges += batch->ranges.size();
    m_evictedKeys += keys;
    for (const BoxedRange& range : batch->ranges)
        m_observers.OnKeyRangeEvicted(range);
}

void CacheEvictor::OnCommit()
{
    VELOR_PROFILE_FUNCTION();
    if (!m_started || !IsEvictionAllowed())
        return;
    ExecuteGuarded(
        [this]
        {
            if (!m_enabled)
                return;
            bool over = IsStaleDropActive();
            if (!over)
            {
                const double ratio = GetRatio();
                over = ratio >= 1.0 && ratio >= m_nonEvictableRatio;
            }
            if (over && ++m_overCommitCount % 100 == 0)
                DoEvictMetadata();
        },
        [this](const std::string& text)
        { LOG_ERROR(*this, "Error occured during metadata eviction on commit. Reason: ", text); },
        ExceptionDetails::Detailed);
    ScheduleEvictionIfNeeded();
}

CacheEvictorPerformance CacheEvictor::GetPerformance() const
{
    CacheEvictorPerformance perf;
    perf.evictedRanges = m_evictedRanges;
    perf.evictedKeys = m_evictedKeys;
    perf.evictionTimeMs = m_evictionTimeMs;
    perf.staleMarks = m_staleMarks;
    perf.maxCacheSize = m_maxCacheSize;
    perf.currentSize = m_storeSize->GetSize();
    perf.cacheTime = m_cacheTime;
    perf.pinnedRanges = m_registry->GetPinnedRangesCount();
    perf.cachedRanges = m_registry->GetRangesCount();
    return perf;
}
