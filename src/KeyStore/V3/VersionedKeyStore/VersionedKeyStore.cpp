#include "KeyStore/V3/VersionedKeyStore/VersionedKeyStore.h"

#include "Actors/ExecuteGuarded.h"
#include "Actors/MethodCallMessage.h"
#include "Actors/PromiseMessage.h"
#include "Actors/Query.h"
#include "Actors/ResumableActor.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"
#include "Common/Profile/ProfileScope.h"
#include "KeyStore/Common/IteratorWrapper.h"
#include "KeyStore/V3/VersionedKeyStore/FullSyncUpdater.h"
#include "KeyStore/V3/VersionedKeyStore/KeySpace.h"
#include "KeyStore/V3/VersionedKeyStore/KeyStoreUpdateIterator.h"
#include "KeyStore/V3/VersionedKeyStore/VersionedKeyStoreIterator.h"
#include "KeyStore/V3/VersionedKeyStore/VersionedWriteBatch.h"
#include "Metadata/MetadataExceptions.h"

#include <chrono>
#include <map>

namespace V3
{
namespace
{
using Clock = std::chrono::steady_clock;

uint64_t MicrosSince(Clock::time_point start)
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
}

// A call of ResolutionStrategy::ResolveConflict that hands the strategy the resolver itself: the resolver
// lives on the suspended apply of the store's actor until the answer arrives.
class ResolveConflictCall : public MethodCallMessageBase<ResolutionStrategy, ResolvedTransactions>
{
public:
    explicit ResolveConflictCall(const TransactionConflictsProvider* provider) : m_provider(provider) {}
    std::unique_ptr<ResultMessage<ResolvedTransactions>> DoCallMethod(ResolutionStrategy* target) override
    {
        return std::make_unique<ResultMessage<ResolvedTransactions>>(target->ResolveConflict(*m_provider));
    }

private:
    const TransactionConflictsProvider* m_provider;
};

// Matching a notification never stops an apply: a filter that throws is logged and matches nothing.
bool Accepts(const Logger& logger, const MetaStoreNotificationFilter& filter, const ConstTuple& key)
{
    try
    {
        return filter(key);
    }
    catch (const std::exception& e)
    {
        LOG_WARNING(logger, "Notification filter failed on ", key, ": ", e.what());
        return false;
    }
}
} // namespace

VersionedKeyStore::VersionedKeyStore(const VersionedKeyStoreParams& params)
    : m_logger("VersionedKeyStore"), m_store(params.store), m_nodeId(params.nodeId),
      m_conflictPolicy(params.conflictPolicy),
      m_maxApplyBatchKeys(params.maxApplyBatchKeys == 0 ? 256 : params.maxApplyBatchKeys),
      m_blackList(params.blackList), m_gcBaseKey(params.gcBaseKey), m_partialValues(params.partialValues),
      m_fetchTimeThreshold(params.fetchTimeThreshold),
      m_versionsHelper(m_logger, params.nodeId == 0, params.store->GetComparator()), m_flushDurationLogger(60, 0.99)
{
    m_gc = CreateGC(params.gcPolicy, params.gcSettings);
    m_flushDurationLogger.SetLogger(&m_logger);
    m_flushDurationLogger.SetLowThreshold(10000);
    m_flushDurationLogger.SetMediumThreshold(20000);
    m_flushDurationLogger.SetHighThreshold(30000);
    m_flushDurationLogger.SetRiseFormat("VersionedKeyStore flush duration went above %dms!");
    m_flushDurationLogger.SetFallFormat("VersionedKeyStore flush duration dropped below %dms!");
}

VersionedKeyStore::~VersionedKeyStore() = default;

std::unique_ptr<MetadataGC> VersionedKeyStore::CreateGC(GarbageCollectionPolicy policy, Settings* settings)
{
    switch (policy)
    {
    case GarbageCollectionPolicy::Hub:
        return std::make_unique<HubMetadataGC>(
            m_store.get(), [this] { return m_syncTime; },
            [this](int64_t delay, uint64_t iteration) { ScheduleGCIteration(delay, iteration); }, settings);
    case GarbageCollectionPolicy::Client:
        return std::make_unique<ClientMetadataGC>(m_gcBaseKey, m_store.get());
    default:
        return nullptr;
    }
}

// Lifecycle and sync time

void VersionedKeyStore::Open()
{
    RetrieveSyncTime();
    LOG_INFO(m_logger, "Starting up with sync time: ", m_syncTime, ", fetchTimeThreshold=", m_fetchTimeThreshold,
             "ms.");
    ScheduleSelf(PERIODIC_FLUSH_MS, &KeyStoreControl::PeriodicFlush);
    if (m_gc)
        m_gc->OnStart();
}

void VersionedKeyStore::RetrieveSyncTime()
{
    const Tuple key = KeySpaceMeta::GetSyncTimeKey();
    std::optional<MutableBuffer> stored;
    {
        auto it = m_store->GetIterator(KeyRange(key, key));
        if (it->IsValid())
            stored.emplace(it->GetValue());
    }
    if (stored)
    {
        m_syncTime = VersionVector::Deserialize(stored->ToMemRange());
        m_savedSyncTime = m_syncTime;
    }
    // The index is the truth: a restored or copied database without [0, 1] still holds our versions, and
    // handing out their counters again would give two writes one version.
    if (m_nodeId == 0)
        RebuildAllNodes();
    else
    {
        LOG_TRACE(m_logger, "Reconstructing our sync time based on ", m_syncTime);
        RebuildNode(m_nodeId, &m_syncTime);
        LOG_TRACE(m_logger, "New sync time is: ", m_syncTime);
    }
    if (!stored)
        SaveSyncTime(true);
}

void VersionedKeyStore::SaveSyncTime(bool force)
{
    if (!force && m_syncTime.Equal(m_savedSyncTime) && m_syncTime.size() == m_savedSyncTime.size())
        return;
    MutableBuffer value;
    m_syncTime.Serialize(&value, 0);
    const Tuple key = KeySpaceMeta::GetSyncTimeKey();
    if (force)
        m_store->Put(key.ToMemRange(), value.ToMemRange(), std::nullopt);
    else
    {
        MutableBuffer old;
        m_savedSyncTime.Serialize(&old, 0);
        m_store->Put(key.ToMemRange(), value.ToMemRange(), OptionalValue(old.ToMemRange()));
    }
    m_savedSyncTime = m_syncTime;
}

void VersionedKeyStore::RebuildNode(NodeId node, VersionVector* vector) const
{
    auto it = m_store->GetReverseIterator(KeySpaceVersion::MakeNodeRange(node, 0, Value::GetMax()));
    if (!it->IsValid())
        return;
    const uint64_t counter = ConstTuple(it->GetKey()).Get(1).AsVersion().GetValue();
    const uint64_t old = (*vector)[node];
    if (counter <= old)
        return;
    if (vector->Contains(node))
        vector->Update(node, counter);
    else
        vector->Add(Version(node, counter));
    LOG_INFO(m_logger, "Reconstructed version[", node.value, "] from ", old, " to ", counter);
}

void VersionedKeyStore::RebuildAllNodes()
{
    // One pass over the index: each node's run ends at its highest counter; after reading it the walk
    // jumps past the run, so the cost follows the nodes present, not the range of node ids.
    VersionVector rebuilt = m_syncTime;
    const Tuple end = Tuple::Make(KeySpaceId::Version, TupleElementMaxType{});
    MutableBuffer begin(Tuple::Make(KeySpaceId::Version, TupleElementMinType{}).ToMemRange());
    for (;;)
    {
        NodeId node;
        {
            auto first = m_store->GetIterator(KeyRange(begin.ToMemRange(), end.ToMemRange()));
            if (!first->IsValid())
                break;
            node = ConstTuple(first->GetKey()).Get(1).AsVersion().GetNodeId();
        }
        RebuildNode(node, &rebuilt);
        if (node.value == UINT32_MAX)
            break;
        begin = MutableBuffer(
            Tuple::Make(KeySpaceId::Version, Version(node.value + 1, 0), TupleElementMinType{}).ToMemRange());
    }
    m_syncTime = rebuilt;
}

void VersionedKeyStore::Close(FlushPolicy policy)
{
    // A closed store tells nobody any more, so it lets go of its observers and strategies: they often hold
    // the store, and one whose deregistration comes only after the stop would keep both alive for good.
    m_observers.clear();
    m_resolutionHandlers.clear();
    if (!m_store)
        return;
    if (policy != FlushPolicy::None)
        Flush();
    m_store->DisableBackup();
    m_gc.reset();
    m_store.reset();
}

void VersionedKeyStore::Flush()
{
    const auto start = Clock::now();
    SaveSyncTime(false);
    m_store->Flush();
    const uint64_t micros = MicrosSince(start);
    ++m_stats.flushes;
    m_stats.totalFlushTime += micros;
    m_flushDurationLogger.NextSample(static_cast<int64_t>(micros / 1000));
}

void VersionedKeyStore::PeriodicFlush()
{
    if (!m_store)
        return;
    Flush();
    ScheduleSelf(PERIODIC_FLUSH_MS, &KeyStoreControl::PeriodicFlush);
}

void VersionedKeyStore::ScheduleSelf(int64_t delayMs, void (KeyStoreControl::*method)()) const
{
    ResumableActor* actor = CurrentActor();
    auto self = actor->GetSelf();
    if (self)
        actor->AsyncAfter(actor->GetCurrentPriority(), delayMs, self, method);
}

void VersionedKeyStore::ScheduleGCIteration(int64_t delayMs, uint64_t iteration)
{
    ResumableActor* actor = CurrentActor();
    if (auto self = actor->GetSelf())
        actor->AsyncAfter(actor->GetCurrentPriority(), delayMs, self, &KeyStoreControl::PerformGCIteration, iteration);
    LOG_DEBUG(m_logger, "Scheduled GC iteration: ", delayMs, " ms.");
}

void VersionedKeyStore::PerformGCIteration(uint64_t iteration)
{
    if (!m_gc)
        return;
    ExecuteGuarded([&] { m_gc->PerformGCIteration(iteration); },
                   [&](const std::string& message)
                   { LOG_WARNING(m_logger, "Metadata GC iteration failure: ", message); },
                   ExceptionDetails::Detailed);
}

void VersionedKeyStore::SetMetadataGCParams(Settings* settings)
{
    if (m_gc)
        m_gc->UpdateSettings(settings);
}

KeyStoreStats VersionedKeyStore::GetKeyStoreStats()
{
    return m_store->GetData().storeStats;
}

void VersionedKeyStore::Backup(const boost::filesystem::path& target)
{
    m_store->Backup(target);
}

// Reads

std::unique_ptr<TupleIterator> VersionedKeyStore::GetIterator(const KeyRangeQuery& query) const
{
    VELOR_PROFILE_FUNCTION();
    ++m_stats.getIterators;
    const auto start = Clock::now();
    auto it = m_store->GetIterator(KeySpaceState::MakeRange(KeySpaceId::Live, query.range.Begin(), query.range.End()));
    const bool unlimited =
        query.limit.maxKeys == QueryLimit::UNLIMITED_KEYS && query.limit.maxSize == QueryLimit::UNLIMITED_SIZE;
    uint64_t size = 0;
    bool truncated = false;
    std::vector<std::pair<Tuple, Tuple>> results;
    for (; it->IsValid(); it->MoveNext())
    {
        const ConstTuple inner = ConstTuple(it->GetKey()).Get(1).AsTuple();
        const ConstTuple value(it->GetValue());
        if (!unlimited)
        {
            // Tested before the copy, so a stopped fill copies nothing it then drops.
            size += inner.Size() + value.Size();
            if (size > query.limit.maxSize || results.size() >= query.limit.maxKeys)
            {
                truncated = true;
                break;
            }
        }
        results.emplace_back(Tuple(inner), Tuple(value));
    }
    it.reset();
    auto result = std::make_unique<VersionedKeyStoreIterator>(std::move(results), truncated);
    m_stats.totalGetIteratorTime += MicrosSince(start);
    return result;
}

Version VersionedKeyStore::GetModTimeByInnerKey(const Tuple& innerKey)
{
    auto it = m_store->GetIterator(KeySpaceState::MakeRange(KeySpaceId::Live, innerKey, innerKey));
    return it->IsValid() ? ConstTuple(it->GetKey()).Get(2).AsVersion() : Version::Zero;
}

std::pair<MutableBuffer, MutableBuffer> VersionedKeyStore::GetLastKey(uint8_t space, const TupleRange& range)
{
    auto it = m_store->GetReverseIterator(KeySpaceState::MakeRange(space, range.Begin(), range.End()));
    if (!it->IsValid())
        return {};
    return {MutableBuffer(it->GetKey()), MutableBuffer(it->GetValue())};
}

bool VersionedKeyStore::QueryLiveValue(const ConstTuple& innerKey, ConsistentKeyStoreBase* store, MutableBuffer* value)
{
    auto it = store->GetIterator(KeySpaceState::MakeRange(KeySpaceId::Live, innerKey, innerKey));
    if (!it->IsValid())
        return false;
    *value = MutableBuffer(it->GetValue());
    return true;
}

// Local writes

std::shared_ptr<TupleWriteBatch> VersionedKeyStore::CreateWriteBatch() const
{
    return std::make_shared<VersionedWriteBatch>(m_logger, m_store.get(), m_nodeId == 0, m_partialValues,
                                                 m_localKeyUpdateHandler, this);
}

void VersionedKeyStore::Commit(std::shared_ptr<TupleWriteBatch> batch)
{
    VELOR_PROFILE_FUNCTION();
    auto* versioned = dynamic_cast<VersionedWriteBatch*>(batch.get());
    if (!versioned || versioned->GetOwner() != this)
        VELOR_THROW(InvalidArgumentException("The write batch was made by another store."));
    ++m_stats.commits;
    const auto start = Clock::now();
    const Version version(m_nodeId, m_syncTime[m_nodeId] + 1);
    m_syncTime += version;
    versioned->UpdateVersions(version);
    m_store->CommitWrites(versioned->GetInnerBatch());
    m_stats.totalCommitTime += MicrosSince(start);
}

KeyUpdateHandler VersionedKeyStore::CombineHandlers(const KeyUpdateHandler& existing, const KeyUpdateHandler& added)
{
    if (!existing)
        return added;
    return [existing, added](const KeyUpdateInfo& info, ConsistentWriteBatchBase* batch)
    {
        added(info, batch);
        existing(info, batch);
    };
}

void VersionedKeyStore::RegisterLocalKeyUpdateHandler(KeyUpdateHandler handler)
{
    m_localKeyUpdateHandler = CombineHandlers(m_localKeyUpdateHandler, handler);
}

void VersionedKeyStore::RegisterRemoteKeyUpdateHandler(KeyUpdateHandler handler)
{
    m_remoteKeyUpdateHandler = CombineHandlers(m_remoteKeyUpdateHandler, handler);
}

void VersionedKeyStore::ClearLocalRange(const KeyRangeQuery& query)
{
    auto batch = m_store->CreateWriteBatch();
    for (const uint8_t space : {KeySpaceId::Live, KeySpaceId::Deleted})
    {
        for (auto it = m_store->GetIterator(KeySpaceState::MakeRange(space, query.range.Begin(), query.range.End()));
             it->IsValid(); it->MoveNext())
        {
            const ConstTuple key(it->GetKey());
            KeyVersionsHelper::DeleteOuterKey(key, ConstTuple(it->GetValue()), batch.get());
            if (m_logger.IsEnabled(LogLevel::Trace))
                LOG_TRACE(m_logger, "Dropping key: ", ConstTupleDetail::ToHex(key.Data(), key.Size()));
        }
    }
    if (batch->GetCount() == 0)
        return;
    LOG_INFO(m_logger, "Dropping keys in range: ", query.range.ToString());
    m_store->CommitWrites(batch);
}

// Fetch

std::unique_ptr<TupleIterator> VersionedKeyStore::FetchUpdates(VersionVector* from, VersionVector* to,
                                                               uint64_t sizeLimit, VersionVector* retention,
                                                               const FetchUpdatesOptions& options)
{
    VELOR_PROFILE_FUNCTION();
    if (m_gc)
    {
        m_gc->OnFetchUpdates(*from, m_savedSyncTime);
        m_gc->RetrieveRetentionTime(retention);
    }
    if (to->Equal(VersionVector::ZERO))
        *to = m_syncTime;
    if (m_syncTime.LessOrEqual(*from))
    {
        *from = m_syncTime;
        return std::make_unique<IteratorWrapper<Tuple>>(QueryLimit());
    }
    const VersionVector end = to->LessThan(m_syncTime) ? *to : m_syncTime;
    KeyStoreUpdateIterator updates(
        &m_logger, m_store.get(), *from, end, sizeLimit, std::chrono::milliseconds(m_fetchTimeThreshold),
        m_blackList.GetPrefixesForFetchUpdates(options), std::make_unique<KeyStoreUpdateIterator::SteadyClock>());
    auto result = std::make_unique<IteratorTupleWrapper<Tuple>>(QueryLimit(), &updates);
    *from = updates.IsTruncated() ? updates.GetReached() : end;
    return result;
}

std::shared_ptr<TupleIterator> VersionedKeyStore::FetchRanges(const std::vector<TupleRange>& ranges,
                                                              VersionVector* syncTime,
                                                              const FetchRangesOptions& options)
{
    if (syncTime != &m_syncTime)
        *syncTime = m_syncTime;
    auto result = std::make_shared<IteratorWrapper<Tuple>>(QueryLimit());
    for (const TupleRange& range : ranges)
    {
        std::shared_ptr<KeyStoreIterator> inner =
            m_store->GetIterator(KeySpaceState::MakeRange(KeySpaceId::Live, range.Begin(), range.End()));
        if (!inner->IsValid())
            continue;
        const std::vector<Tuple> prefixes = m_blackList.GetPrefixesForFetchRanges(options);
        // Each range appends to what the earlier ones gave.
        std::vector<std::pair<Tuple, Tuple>> pairs;
        for (; inner->IsValid(); inner->MoveNext())
        {
            const ConstTuple key(inner->GetKey());
            if (BlackListPrefixProvider::IsBlackListed(key, prefixes))
                continue;
            pairs.emplace_back(Tuple(key), Tuple(ConstTuple(inner->GetValue())));
        }
        size_t next = 0;
        result->Fill(
            [&]() -> std::pair<Tuple, Tuple>
            {
                if (next == pairs.size())
                    return {};
                return std::move(pairs[next++]);
            });
    }
    return result;
}

std::vector<std::pair<ConstTuple, ConstTuple>> VersionedKeyStore::GetSortedTransactionUpdates(TupleIterator* updates)
{
    std::vector<std::pair<ConstTuple, ConstTuple>> deletions;
    std::vector<std::pair<ConstTuple, ConstTuple>> others;
    const Version version = KeySpace::GetRecordVersion(updates->GetKey());
    for (; updates->IsValid() && KeySpace::GetRecordVersion(updates->GetKey()) == version; updates->MoveNext())
    {
        const ConstTuple key = updates->GetKey();
        (KeySpace::GetSpace(key) == KeySpaceId::Deleted ? deletions : others).emplace_back(key, updates->GetValue());
    }
    deletions.insert(deletions.end(), others.begin(), others.end());
    return deletions;
}

// Apply

uint64_t VersionedKeyStore::ApplyUpdates(TupleIterator* updates, const VersionVector& updateTime, const VersionVector&)
{
    VELOR_PROFILE_FUNCTION();
    const uint64_t applied = AwaitApplyUpdates(updates, updateTime, UpdateKind::Incremental);
    LOG_DEBUG(m_logger, applied, " updates applied");
    m_syncTime += updateTime;
    LOG_DEBUG(m_logger, "New sync time after all updates: ", m_syncTime);
    return applied;
}

void VersionedKeyStore::ApplyRanges(TupleIterator* updates, const VersionVector& remoteTime)
{
    const uint64_t ours = m_syncTime[m_nodeId];
    const uint64_t theirs = remoteTime[m_nodeId];
    if (theirs > ours)
        LOG_WARNING(m_logger, "Remote has more recent value of our version (", theirs, ") than us (", ours, ")");
    const uint64_t applied = AwaitApplyUpdates(updates, remoteTime, UpdateKind::Ranges);
    LOG_DEBUG(m_logger, applied, " updates applied (range updates)");
}

void VersionedKeyStore::UpdateAppliedVersions(TupleIterator* transaction, VersionVector* applied)
{
    for (transaction->MoveFirst(); transaction->IsValid(); transaction->MoveNext())
        *applied += KeySpace::GetRecordVersion(transaction->GetKey());
}

namespace
{
// A view of pairs kept elsewhere, as one transaction of the stream.
class PairsIterator : public TupleIterator
{
public:
    explicit PairsIterator(std::vector<std::pair<ConstTuple, ConstTuple>> pairs) : m_pairs(std::move(pairs)) {}
    bool IsValid() const override { return m_position < m_pairs.size(); }
    bool IsTruncated() const override { return false; }
    bool IsOffline() const override { return false; }
    ConstTuple GetKey() const override { return m_pairs[m_position].first; }
    ConstTuple GetValue() const override { return m_pairs[m_position].second; }
    void MoveFirst() override { m_position = 0; }
    void MoveNext() override
    {
        if (IsValid())
            ++m_position;
    }

private:
    std::vector<std::pair<ConstTuple, ConstTuple>> m_pairs;
    size_t m_position = 0;
};
} // namespace

uint64_t VersionedKeyStore::AwaitApplyUpdates(TupleIterator* updates, const VersionVector& updateTime, UpdateKind kind)
{
    auto pending = m_store->CreateWriteBatch();
    uint64_t count = 0;
    VersionVector applied;
    std::vector<NotificationsTransaction> committed;
    while (updates->IsValid())
    {
        NotificationsTransaction notifications;
        std::unique_ptr<PairsIterator> transaction;
        TupleIterator* unit = updates;
        if (kind == UpdateKind::Incremental)
        {
            transaction = std::make_unique<PairsIterator>(GetSortedTransactionUpdates(updates));
            unit = transaction.get();
        }
        KeyStoreUpdateBatch batch(m_logger, m_store.get(), m_gc.get(), kind, m_nodeId == 0, m_gcBaseKey,
                                  m_remoteKeyUpdateHandler);
        std::vector<std::optional<Tuple>> previousValues;
        const uint64_t written = batch.ApplyUpdates(updateTime, unit, &previousValues);
        if (batch.GetConflicts().empty())
        {
            batch.MoveUpdates(pending.get());
            UpdateAppliedVersions(unit, &applied);
            ScheduleNotifications(previousValues, unit, &notifications);
            if (!notifications.empty())
                committed.push_back(std::move(notifications));
            count += written;
            if (pending->GetCount() >= m_maxApplyBatchKeys || !updates->IsValid())
                pending = DoCommitUpdates(kind, applied, std::move(pending), &count, &committed);
        }
        else
        {
            pending = DoCommitUpdates(kind, applied, std::move(pending), &count, &committed);
            UpdateAppliedVersions(unit, &applied);
            ConflictResolver resolver(m_store.get(), m_syncTime, updateTime, unit, batch.GetConflicts());
            count += AwaitProcessAndCommitConflictsWithLog(&resolver, &notifications);
            if (!notifications.empty())
                committed.push_back(std::move(notifications));
            AfterUpdatesCommit(kind, applied, &committed);
        }
    }
    // A range apply is one unit; what it wrote is still pending when the stream ends.
    pending = DoCommitUpdates(kind, applied, std::move(pending), &count, &committed);
    return count;
}

std::shared_ptr<ConsistentWriteBatchBase>
VersionedKeyStore::DoCommitUpdates(UpdateKind kind, const VersionVector& applied,
                                   std::shared_ptr<ConsistentWriteBatchBase> pending, uint64_t* count,
                                   std::vector<NotificationsTransaction>* notifications)
{
    if (pending->GetCount() == 0)
        return pending;
    // Every store, not only an all-nodes one: two transactions of one commit that write one inner key
    // would otherwise leave two live versions of it.
    const std::vector<Tuple> duplicates = m_versionsHelper.CheckForDuplicates(*pending);
    if (!duplicates.empty())
    {
        *count -= std::min<uint64_t>(*count, duplicates.size());
        auto cleaned = m_store->CreateWriteBatch();
        m_versionsHelper.RemoveDuplicates(duplicates, *pending, cleaned.get());
        pending = std::move(cleaned);
    }
    m_store->CommitWrites(pending);
    auto fresh = m_store->CreateWriteBatch();
    AfterUpdatesCommit(kind, applied, notifications);
    CurrentActor()->AwaitFor(0);
    return fresh;
}

void VersionedKeyStore::AfterUpdatesCommit(UpdateKind kind, const VersionVector& applied,
                                           std::vector<NotificationsTransaction>* notifications)
{
    for (const ObserverRegistration& registration : m_observers)
        NotifyObserver(registration, *notifications);
    if (kind == UpdateKind::Incremental)
    {
        m_syncTime += applied;
        LOG_DEBUG(m_logger, "New sync time after commit: ", m_syncTime);
    }
    notifications->clear();
}

// Notifications

void VersionedKeyStore::ScheduleNotifications(const std::vector<std::optional<Tuple>>& oldValues,
                                              TupleIterator* transaction, NotificationsTransaction* out) const
{
    size_t i = 0;
    for (transaction->MoveFirst(); transaction->IsValid(); transaction->MoveNext(), ++i)
    {
        const ConstTuple key = transaction->GetKey();
        const uint8_t space = KeySpace::GetSpace(key);
        const std::optional<Tuple>& old = i < oldValues.size() ? oldValues[i] : std::nullopt;
        if (space == KeySpaceId::Snapshot)
            continue;
        auto update = std::make_shared<MetaStoreRemoteUpdate>();
        update->key = Tuple(key.Get(1).AsTuple());
        update->oldValue = old;
        if (space == KeySpaceId::Deleted)
        {
            if (!old)
                continue;
            update->operation = KeyStoreOperation::Delete;
        }
        else
        {
            update->operation = KeyStoreOperation::Put;
            update->value = Tuple(transaction->GetValue());
        }
        out->push_back(std::move(update));
    }
}

void VersionedKeyStore::ScheduleNotifications(const ResolvedTransactions& resolved, NotificationsTransaction* out) const
{
    for (const KeyValueUpdates& transaction : resolved)
        for (const KeyValueUpdate& kv : transaction)
        {
            MutableBuffer live;
            const bool hasLive = QueryLiveValue(kv.keyValue.key, m_store.get(), &live);
            auto update = std::make_shared<MetaStoreRemoteUpdate>();
            update->key = kv.keyValue.key;
            if (hasLive)
                update->oldValue = Tuple(ConstTuple(live.ToMemRange()));
            if (kv.operation == KeyStoreOperation::Put)
                update->value = kv.keyValue.value;
            else if (!hasLive)
                continue;
            update->operation = kv.operation;
            out->push_back(std::move(update));
        }
}

void VersionedKeyStore::NotifyObserver(const ObserverRegistration& registration,
                                       const std::vector<NotificationsTransaction>& lists) const
{
    for (const NotificationsTransaction& list : lists)
    {
        MetaStoreRemoteUpdates accepted;
        for (const auto& update : list)
            if (Accepts(m_logger, registration.filter, update->key))
                accepted.push_back(update);
        if (!accepted.empty())
            CurrentActor()->Async(MessagePriority::Normal, registration.actor, &MetaStoreObserver::OnRemoteUpdates,
                                  accepted);
    }
}

void VersionedKeyStore::NotifyObservers(const std::shared_ptr<MetaStoreRemoteUpdate>& notification) const
{
    for (const ObserverRegistration& registration : m_observers)
        if (Accepts(m_logger, registration.filter, notification->key))
            CurrentActor()->Async(MessagePriority::Normal, registration.actor, &MetaStoreObserver::OnRemoteUpdates,
                                  MetaStoreRemoteUpdates{notification});
}

uint32_t VersionedKeyStore::Register(std::vector<ObserverRegistration>* list, const MetaStoreNotificationFilter& filter,
                                     std::shared_ptr<ActorRefBase> actor)
{
    // Refused here: an empty filter would throw at every delivery, after the commit and before the sync
    // time moves, and the same batch would be applied again and again.
    if (!filter)
        VELOR_THROW(InvalidArgumentException("A registration needs a key filter."));
    if (!actor)
        VELOR_THROW(InvalidArgumentException("A registration needs an actor."));
    const uint32_t id = m_nextRegistrationId++;
    list->push_back(ObserverRegistration{id, filter, std::move(actor)});
    return id;
}

void VersionedKeyStore::Deregister(std::vector<ObserverRegistration>* list, uint32_t id)
{
    for (auto it = list->begin(); it != list->end(); ++it)
        if (it->id == id)
        {
            list->erase(it);
            return;
        }
    VELOR_THROW(InvalidArgumentException("Invalid registration id"), id);
}

uint32_t VersionedKeyStore::RegisterObserver(const MetaStoreNotificationFilter& filter,
                                             const std::shared_ptr<ActorRefBase>& observer, Scope)
{
    return Register(&m_observers, filter, observer);
}

void VersionedKeyStore::DeregisterObserver(uint32_t id)
{
    Deregister(&m_observers, id);
}

uint32_t VersionedKeyStore::RegisterResolutionStrategy(const ConflictKeyFilter& filter,
                                                       std::shared_ptr<ActorRefBase> actor)
{
    const uint32_t id = Register(&m_resolutionHandlers, filter, actor);
    LOG_DEBUG(m_logger, "Conflict resolution strategy registered: ", id);
    LOG_DEBUG(m_logger, "    Actor: ", actor->GetName());
    return id;
}

void VersionedKeyStore::DeregisterResolutionStrategy(uint32_t id)
{
    Deregister(&m_resolutionHandlers, id);
}

// Conflicts

uint64_t VersionedKeyStore::AwaitProcessAndCommitConflicts(ConflictResolver* resolver,
                                                           NotificationsTransaction* notifications)
{
    const std::vector<Conflict> conflicts = resolver->GetConflicts();
    const Tuple firstKey = conflicts.front().ours.keyValue.key;
    ResolvedTransactions resolution;
    // A copy: a registration may change while the coroutine waits for a strategy.
    const std::vector<ConflictResolutionHandler> handlers = m_resolutionHandlers;
    for (const ConflictResolutionHandler& handler : handlers)
    {
        if (!handler.filter(firstKey))
            continue;
        ResumableActor* actor = CurrentActor();
        auto call = std::make_unique<ResolveConflictCall>(resolver);
        call->SetPriority(actor->GetCurrentPriority());
        auto promise = std::make_unique<Promise<ResolvedTransactions>>(std::weak_ptr<ActorRefBase>(handler.actor));
        auto query =
            std::make_unique<Query<ResolvedTransactions>>(actor->GetSelfWeak(), std::move(call), std::move(promise));
        auto future = query->GetTypedFuture();
        handler.actor->Tell(std::move(query), nullptr);
        resolution = actor->Await(future);
        if (!resolution.empty())
            break;
    }
    if (resolution.empty())
    {
        if (m_conflictPolicy == 1)
            VELOR_THROW(ConflictException("Conflict resolution rejected!"));
        resolution = m_defaultResolver.ResolveConflict(*resolver);
    }
    ScheduleNotifications(resolution, notifications);
    LogResolvedConflicts(resolution);
    return CommitResolvedConflicts(resolution);
}

uint64_t VersionedKeyStore::AwaitProcessAndCommitConflictsWithLog(ConflictResolver* resolver,
                                                                  NotificationsTransaction* notifications)
{
    try
    {
        return AwaitProcessAndCommitConflicts(resolver, notifications);
    }
    catch (const std::exception& e)
    {
        LOG_DEBUG(m_logger, e.what());
        for (const Conflict& conflict : resolver->GetConflicts())
            LOG_DEBUG(m_logger, "ourSide=", ToPrettyString(conflict.ours),
                      ", theirSide=", ToPrettyString(conflict.theirs));
        throw;
    }
}

void VersionedKeyStore::LogResolvedConflicts(const ResolvedTransactions& transactions) const
{
    if (!m_logger.IsEnabled(LogLevel::Debug))
        return;
    LOG_DEBUG(m_logger, "Resolved conflicts:");
    for (size_t i = 0; i < transactions.size(); ++i)
        LOG_DEBUG(m_logger, "Transaction(", i, "): ", ToPrettyString(transactions[i]));
}

uint64_t VersionedKeyStore::CommitResolvedConflicts(const ResolvedTransactions& transactions)
{
    uint64_t total = 0;
    for (const KeyValueUpdates& transaction : transactions)
    {
        auto batch = CreateWriteBatch();
        for (const KeyValueUpdate& update : transaction)
        {
            if (update.operation == KeyStoreOperation::Put)
                batch->Put(update.keyValue.key, update.keyValue.value);
            else
                batch->Delete(update.keyValue.key);
        }
        total += batch->GetCount();
        Commit(batch);
    }
    return total;
}

// Full synchronisation

Version VersionedKeyStore::HandleFullSyncUpdates(TupleIterator* theirKeys, const VersionVector& updateTime,
                                                 const Version& progress, const VersionVector& limit,
                                                 FullSyncStats* stats)
{
    FullSyncUpdater updater(FullSyncUpdater::Context{m_store.get(), stats, m_nodeId, progress, limit});
    // Observers hear of the deletions of every commit, also when a later step of the batch fails.
    return updater.HandleUpdates(theirKeys, updateTime,
                                 [this](const KeyValuePairs& deleted)
                                 {
                                     for (const auto& [key, value] : deleted)
                                     {
                                         auto update = std::make_shared<MetaStoreRemoteUpdate>();
                                         update->operation = KeyStoreOperation::Delete;
                                         update->key = Tuple(KeySpace::GetInnerKey(key));
                                         update->oldValue = value;
                                         NotifyObservers(update);
                                     }
                                 });
}

void VersionedKeyStore::PutFullSyncLimit(const VersionVector& limit)
{
    const Tuple key = KeySpaceMeta::GetFullSyncLimitKey(m_nodeId);
    std::optional<MutableBuffer> old;
    {
        auto it = m_store->GetIterator(KeyRange(key, key));
        if (it->IsValid())
            old.emplace(it->GetValue());
    }
    MutableBuffer value;
    limit.Serialize(&value, 0);
    m_store->Put(key.ToMemRange(), value.ToMemRange(), old ? OptionalValue(old->ToMemRange()) : std::nullopt);
    m_store->Flush();
}

VersionVector VersionedKeyStore::GetFullSyncLimit()
{
    const Tuple key = KeySpaceMeta::GetFullSyncLimitKey(m_nodeId);
    auto it = m_store->GetIterator(KeyRange(key, key));
    if (!it->IsValid())
        return VersionVector::ZERO;
    return VersionVector::Deserialize(it->GetValue());
}
} // namespace V3
