#include "MetaStore/MetaStoreCache/CacheRegistry.h"

#include <algorithm>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Profile/ProfileScope.h"

using CacheSpace::KeyHelper;

namespace
{
bool IsPinned(CacheRegistry::RangeType type)
{
    return type != CacheRegistry::RangeType::Floating;
}

BoxedValue CopyValue(const ConstBoxedValue& value)
{
    return BoxedValue::FromBoxed(value);
}

// Puts of one call that overlap or share a key, merged; ascending by begin key.
std::vector<BoxedRange> MergePuts(std::vector<BoxedRange> ranges)
{
    std::sort(ranges.begin(), ranges.end(),
              [](const BoxedRange& a, const BoxedRange& b) { return a.Begin() < b.Begin(); });
    std::vector<BoxedRange> merged;
    for (BoxedRange& range : ranges)
    {
        if (!merged.empty() && !(merged.back().End() < range.Begin()))
        {
            if (merged.back().End() < range.End())
                merged.back() = BoxedRange(merged.back().Begin(), range.End());
            continue;
        }
        merged.push_back(std::move(range));
    }
    return merged;
}
} // namespace

CacheRegistry::CacheRegistry(StageAccessor* lowerAccessor, MetaStoreUpdater* lowerUpdater,
                             std::function<uint64_t()> cacheClock, const Logger* logger)
    : m_logger(logger), m_lowerAccessor(lowerAccessor), m_lowerUpdater(lowerUpdater),
      m_cacheClock(std::move(cacheClock))
{
    if (RetrieveRangeStats())
        DeleteRangeStats();
    else
        RecalculateRangeStats();
}

std::unique_ptr<StageIterator> CacheRegistry::Read(const BoxedRange& range) const
{
    return m_lowerAccessor->GetIterator(StageQuery(range));
}

std::unique_ptr<StageIterator> CacheRegistry::GetNearestRangeIterator(const ConstBoxedKey& key) const
{
    return Read(KeyHelper::MakeNearestCacheRange(key));
}

std::unique_ptr<StageIterator> CacheRegistry::GetCacheRangeIterator(const RangeUpdate& update) const
{
    return Read(BoxedRange::MakeSingleton(KeyHelper::MakeCacheRangeKey(update.range)));
}

CacheRegistry::CachedRange CacheRegistry::GetRange(StageIterator* it)
{
    if (!it->IsValid())
        return {};
    return CachedRange{KeyHelper::GetCacheRangeFromCacheRangeKey(it->GetKey()),
                       KeyHelper::GetTimeFromCacheRangeValue(it->GetValue())};
}

void CacheRegistry::WriteNow(MetaStoreUpdates&& set)
{
    const MetaStoreUpdatesList list{&set};
    m_lowerUpdater->PrepareUpdates(list);
    m_lowerUpdater->CommitUpdates(list);
}

void CacheRegistry::UpdateRanges(const RangeUpdates& updates, MetaStoreUpdates* set, uint64_t cacheTime)
{
    VELOR_PROFILE_FUNCTION();
    // Consecutive puts are merged in memory first: the reads below see only what is stored.
    std::vector<BoxedRange> puts;
    auto flushPuts = [&]
    {
        // A merged put that absorbed a stored record may reach the next merged put through it: the
        // record written for the first is then widened instead of a second, overlapping one.
        std::optional<std::pair<BoxedRange, uint64_t>> previous;
        for (const BoxedRange& range : MergePuts(std::move(puts)))
        {
            uint64_t time = cacheTime;
            BoxedRange merged = DeleteOverlappingRanges(set, range, &time);
            if (!merged)
                continue;
            if (previous && !(previous->first.End() < merged.Begin()))
            {
                const BoxedKey written = KeyHelper::MakeCacheRangeKey(previous->first);
                set->RemoveIf([&](const MetaStoreUpdate& update) { return update.key == written; });
                --m_rangesCount;
                const BoxedKey& end = previous->first.End() < merged.End() ? merged.End() : previous->first.End();
                merged = BoxedRange(previous->first.Begin(), end);
                time = std::min(time, previous->second);
            }
            PutRangeInternal(set, merged, time);
            previous.emplace(merged, time);
        }
        puts.clear();
    };
    for (const RangeUpdate& update : updates)
    {
        if (update.operation == KeyStoreOperation::Put)
        {
            puts.push_back(update.range);
            continue;
        }
        flushPuts();
        DeleteRangeInternal(set, update);
    }
    flushPuts();
}

void CacheRegistry::DeleteRange(const BoxedRange& range, MetaStoreUpdates* set)
{
    DeleteRangeInternal(set, RangeUpdate{KeyStoreOperation::Delete, range});
}

void CacheRegistry::PutRangeInternal(MetaStoreUpdates* set, const BoxedRange& merged, uint64_t cacheTime)
{
    LOG_DEBUG(*m_logger, "Cache range registered: ", merged.ToString());
    set->AddPut(KeyHelper::MakeCacheRangeKv(merged, cacheTime, RangeType::Floating));
    ++m_rangesCount;
}

BoxedRange CacheRegistry::DeleteOverlappingRanges(MetaStoreUpdates* set, const BoxedRange& range, uint64_t* cacheTime)
{
    BoxedKey begin = range.Begin();
    BoxedKey end = range.End();
    auto it = GetNearestRangeIterator(range.Begin());
    auto deletedHere = [set](StageIterator* at)
    {
        const MetaStoreUpdate* update = set->Find(at->GetKey());
        return update && update->IsDelete();
    };
    // A record this set deletes already (an earlier put of the same call absorbed it) is gone.
    while (it->IsValid() && deletedHere(it.get()))
        it->MoveNext();
    if (!it->IsValid())
        return range;
    CachedRange first = GetRange(it.get());
    if (end < first.range.Begin())
        return range;
    if (!(begin < first.range.Begin()) && !(first.range.End() < end))
        return BoxedRange();
    if (first.range.Begin() < begin)
        begin = first.range.Begin();
    while (it->IsValid())
    {
        if (deletedHere(it.get()))
        {
            it->MoveNext();
            continue;
        }
        const CachedRange record = GetRange(it.get());
        if (end < record.range.Begin())
            break;
        if (end < record.range.End())
            end = record.range.End();
        *cacheTime = std::min(*cacheTime, record.cacheTime);
        const RangeType type = KeyHelper::GetRangeTypeFromValue(it->GetValue());
        set->AddDelete(BoxedKey::FromBoxed(it->GetKey()), CopyValue(it->GetValue()));
        --m_rangesCount;
        if (IsPinned(type))
            --m_pinnedRangesCount;
        it->MoveNext();
    }
    return BoxedRange(std::move(begin), std::move(end));
}

void CacheRegistry::DeleteRangeInternal(MetaStoreUpdates* set, const RangeUpdate& update)
{
    const BoxedKey& begin = update.range.Begin();
    const BoxedKey& end = update.range.End();
    auto it = GetNearestRangeIterator(begin);
    if (!it->IsValid())
        return;
    if (end < GetRange(it.get()).range.Begin())
        return;
    while (it->IsValid())
    {
        const CachedRange record = GetRange(it.get());
        if (end < record.range.Begin())
            break;
        const ConstBoxedKey& recordBegin = record.range.Begin();
        const ConstBoxedKey& recordEnd = record.range.End();
        if ((begin < recordBegin && end < recordEnd) || (recordBegin < begin && recordEnd < end) ||
            (recordBegin < begin && end < recordEnd))
            throw MakeExceptionWrapper(
                NotImplementedException("Partial deletions not implemented"),
                "void CacheRegistry::DeleteRangeInternal(MetaStoreUpdates *, const RangeUpdate &)", __FILE__, __LINE__);
        const RangeType type = KeyHelper::GetRangeTypeFromValue(it->GetValue());
        set->AddDelete(BoxedKey::FromBoxed(it->GetKey()), CopyValue(it->GetValue()));
        if (IsPinned(type))
            --m_pinnedRangesCount;
        --m_rangesCount;
        it->MoveNext();
    }
    LOG_DEBUG(*m_logger, "Cache range deleted: ", update.range.ToString());
}

bool CacheRegistry::PinRange(const RangeUpdate& update, MetaStoreUpdates* set, MetaStorePinType type)
{
    auto it = GetCacheRangeIterator(update);
    if (!it->IsValid())
        return false;
    const RangeType wanted = type == MetaStorePinType::Hard ? RangeType::HardPinned : RangeType::SoftPinned;
    const RangeType current = KeyHelper::GetRangeTypeFromValue(it->GetValue());
    if (current == wanted)
        return true;
    set->AddPut(KeyHelper::MakeCacheRangeKv(KeyHelper::GetCacheRangeFromCacheRangeKey(it->GetKey()),
                                            KeyHelper::GetTimeFromCacheRangeValue(it->GetValue()), wanted));
    if (!IsPinned(current))
        ++m_pinnedRangesCount;
    return true;
}

void CacheRegistry::UnpinRange(const RangeUpdate& update, MetaStoreUpdates* set)
{
    auto it = GetCacheRangeIterator(update);
    if (!it->IsValid() || !IsPinned(KeyHelper::GetRangeTypeFromValue(it->GetValue())))
        return;
    set->AddPut(KeyHelper::MakeCacheRangeKv(KeyHelper::GetCacheRangeFromCacheRangeKey(it->GetKey()),
                                            KeyHelper::GetTimeFromCacheRangeValue(it->GetValue()),
                                            RangeType::Floating));
    --m_pinnedRangesCount;
}

void CacheRegistry::SetCacheTime(const BoxedRange& range, uint64_t cacheTime)
{
    auto it = GetNearestRangeIterator(range.Begin());
    if (!it->IsValid())
        return;
    const CachedRange record = GetRange(it.get());
    if (record.range != range)
        return;
    LOG_DEBUG(*m_logger, "Setting cache range: ", record.range.ToString(), " ctime to ", cacheTime);
    MetaStoreUpdates set;
    set.AddPut(KeyHelper::MakeCacheRangeKv(range, cacheTime, KeyHelper::GetRangeTypeFromValue(it->GetValue())),
               CopyValue(it->GetValue()));
    it.reset();
    WriteNow(std::move(set));
}

MetaStoreUpdates CacheRegistry::CreateMetaStoreUpdates(const std::vector<BoxedRange>& ranges)
{
    MetaStoreUpdates set;
    for (const BoxedRange& range : ranges)
    {
        BoxedKeyValue record = KeyHelper::MakeCacheRangeKv(range, m_cacheClock(), RangeType::Floating);
        // The set keeps one update per key; of equal ranges the one met first (most recent) stays.
        if (!set.Find(record.key))
            set.AddPut(std::move(record));
    }
    return set;
}

void CacheRegistry::UpdateRecentlyUsedFloatingRanges(std::vector<BoxedRange> ranges)
{
    if (ranges.empty())
        return;
    VELOR_PROFILE_FUNCTION();
    LOG_DEBUG(*m_logger, "Updating recently used floating ranges...");
    // Oldest first, so the most recently used range (first in the list) takes the newest time.
    std::reverse(ranges.begin(), ranges.end());
    MetaStoreUpdates set = CreateMetaStoreUpdates(ranges);
    const MetaStoreUpdatesList list{&set};
    m_lowerUpdater->PrepareUpdates(list);
    set.RemoveIf([](const MetaStoreUpdate& update)
                 { return !update.oldValue || IsPinned(KeyHelper::GetRangeTypeFromValue(*update.oldValue)); });
    if (!set.IsEmpty())
        m_lowerUpdater->CommitUpdates(list);
}

CacheRegistry::CacheRange CacheRegistry::FindContainingCacheRange(const BoxedRange& range) const
{
    auto it = GetNearestRangeIterator(range.End());
    const CachedRange record = GetRange(it.get());
    if (!record.range || range.Begin() < record.range.Begin())
        return CacheRange{};
    return CacheRange{record.range, KeyHelper::GetRangeTypeFromValue(it->GetValue())};
}

bool CacheRegistry::IsRangeCached(const BoxedRange& range) const
{
    return static_cast<bool>(FindContainingCacheRange(range).range);
}

BoxedRange CacheRegistry::GetBoundingRange(const BoxedRange& range) const
{
    return FindContainingCacheRange(range).range;
}

std::optional<uint64_t> CacheRegistry::GetCachedTime(const BoxedRange& range) const
{
    auto it = GetNearestRangeIterator(range.End());
    const CachedRange record = GetRange(it.get());
    if (!record.range || range.Begin() < record.range.Begin())
        return std::nullopt;
    return record.cacheTime;
}

void CacheRegistry::AddRangeStatsKey(MetaStoreUpdates* set) const
{
    set->AddPut(KeyHelper::MakeRangeStatsKv({m_rangesCount, m_pinnedRangesCount}));
}

void CacheRegistry::StoreRangeStats()
{
    MetaStoreUpdates set;
    AddRangeStatsKey(&set);
    WriteNow(std::move(set));
}

bool CacheRegistry::RetrieveRangeStats()
{
    auto it = Read(BoxedRange::MakeSingleton(KeyHelper::MakeRangeStatsKey()));
    if (!it->IsValid())
        return false;
    const KeyHelper::CacheRangeStats stats = KeyHelper::GetRangeStatsValue(it->GetValue());
    m_rangesCount = stats.rangesCount;
    m_pinnedRangesCount = stats.pinnedRangesCount;
    return true;
}

void CacheRegistry::DeleteRangeStats()
{
    MetaStoreUpdates set;
    set.AddDelete(KeyHelper::MakeRangeStatsKey());
    WriteNow(std::move(set));
}

void CacheRegistry::RecalculateRangeStats()
{
    for (auto it = Read(KeyHelper::MakeCacheRange()); it->IsValid(); it->MoveNext())
    {
        ++m_rangesCount;
        if (IsPinned(KeyHelper::GetRangeTypeFromValue(it->GetValue())))
            ++m_pinnedRangesCount;
    }
}
