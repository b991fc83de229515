#include "MetaStore/MetaStore/MetaStoreVersion.h"

#include "Actors/ActorRefBase.h"
#include "Common/Profile/ProfileScope.h"
#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/MetaStore/StageProcHost.h"
#include "MetaStore/MetaStore/VersionSpace.h"

using VersionSpace::KeyHelper::GetModTime;

namespace
{
KeyValueUpdate ToKeyValueUpdate(const BoxedKeyValue& pair)
{
    KeyValueUpdate update;
    update.operation =
        VersionSpace::KeyHelper::IsLiveState(pair.value) ? KeyStoreOperation::Put : KeyStoreOperation::Delete;
    update.keyValue = KeyValue(pair.key.Unboxed(), pair.value.Unboxed());
    update.version = GetModTime(pair.value);
    return update;
}

void AppendResolved(const ResolvedTransactions& resolved, std::vector<MetaStoreUpdates>* out)
{
    for (const KeyValueUpdates& transaction : resolved)
    {
        MetaStoreUpdates batch(MetaStoreUpdates::Local);
        for (const KeyValueUpdate& update : transaction)
        {
            BoxedKeyValue pair =
                BoxedKeyValue::FromUnboxed(KeyPartition::App, update.keyValue.key, update.keyValue.value, nullptr);
            if (update.operation == KeyStoreOperation::Put)
                batch.AddPut(std::move(pair));
            else if (update.operation == KeyStoreOperation::Delete)
                batch.AddDelete(std::move(pair));
        }
        out->push_back(std::move(batch));
    }
}

bool SameNodeReached(const Version& time, const Version& reserved)
{
    return time.GetNodeId() == reserved.GetNodeId() && time.GetValue() >= reserved.GetValue();
}
} // namespace

std::string ConflictExtendedException::StringifyContents(const std::vector<BoxedKeyValue>& entries)
{
    std::string text;
    for (const BoxedKeyValue& entry : entries)
        text += entry.ToPrettyString() + "; ";
    return text;
}

MetaStoreVersion::MetaStoreVersion(const Logger* parent, NodeId node, bool readOnly)
    : MetaStoreStage(parent, "Version", readOnly), m_nodeId(node),
      m_defaultResolver(std::make_unique<DefaultConflictResolver>(Logger("Conflicts.Default"))), m_ourTime(node, 0)
{
}

void MetaStoreVersion::Create()
{
    MetaStoreStage::Create();
    m_accessorBelow = FindBelow<StageAccessor>();
    m_updaterBelow = FindBelow<MetaStoreUpdater>();
}

void MetaStoreVersion::Open()
{
    MetaStoreStage::Open();
    if (!m_readOnly)
    {
        if (auto* gc = FindBelow<StageGCControl>())
            gc->RegisterGCFilter(
                [](const ConstBoxedKey& key, const ConstBoxedValue& value) {
                    return key.GetKeySpace() <= KeyPartition::LAST_APP_VISIBLE &&
                           VersionSpace::KeyHelper::IsDeletedState(value);
                });
        RetrieveOurTime();
        Reserve();
    }
    RegisterGetKeyState();
    m_opened = true;
}

void MetaStoreVersion::ShutDown()
{
    if (!m_readOnly && m_opened)
        StoreTimeImpl(m_ourTime);
    m_opened = false;
    MetaStoreStage::ShutDown();
}

void MetaStoreVersion::RegisterGetKeyState()
{
    auto* procedures = FindBelow<StageProcControl>();
    if (!procedures)
        return;
    StageAccessor* accessor = m_accessorBelow;
    try
    {
        procedures->RegisterProcedure(
            "GetKeyState",
            [accessor](StageProcContext* context, const ProcParams& params)
            {
                const BoxedKey key = BoxedKey::FromUnboxed(KeyPartition::App, params.first.Get(0).AsTuple());
                auto it = accessor->GetIterator(StageQuery::MakeSingleton(key));
                it->MoveFirst();
                if (!it->IsValid())
                    return;
                context->SetScalarResult(Tuple::Make(VersionSpace::KeyHelper::GetState(it->GetValue())));
            });
    }
    catch (const InternalErrorException& e)
    {
        LOG_ERROR(GetLogger(), "Exception thrown when registering GetKeyState stoder proc", GetExceptionShortWhat(e));
    }
}

// ---- clock

void MetaStoreVersion::RetrieveOurTime()
{
    const BoxedKey key = VersionSpace::KeyHelper::MakeTimeKey(m_nodeId);
    auto it = m_accessorBelow->GetIterator(StageQuery::MakeSingleton(key));
    it->MoveFirst();
    if (it->IsValid())
        m_ourTime = Version(m_nodeId, VersionSpace::KeyHelper::ReadTimeValue(it->GetValue()).GetValue());
    else
    {
        LOG_INFO(GetLogger(), "Our time was not found in the database.");
        m_ourTime = Version(m_nodeId, 0);
    }
}

void MetaStoreVersion::StoreTimeImpl(const Version& time)
{
    m_reservedTime = time;
    MetaStoreUpdates batch(MetaStoreUpdates::Local);
    batch.AddPut(VersionSpace::KeyHelper::MakeTimeKey(m_nodeId), VersionSpace::KeyHelper::MakeTimeValue(time));
    const MetaStoreUpdatesList list{&batch};
    m_updaterBelow->PrepareUpdates(list);
    m_updaterBelow->CommitUpdates(list);
}

void MetaStoreVersion::Reserve()
{
    StoreTimeImpl(m_ourTime + RESERVATION);
}

void MetaStoreVersion::ReserveWhenReached()
{
    if (SameNodeReached(m_ourTime, m_reservedTime))
        Reserve();
}

Version MetaStoreVersion::AdvanceLocalTime()
{
    m_ourTime = m_ourTime + 1;
    ReserveWhenReached();
    return GetOurTime();
}

void MetaStoreVersion::CatchUpWithRemote(const MetaStoreUpdates& batch)
{
    for (const MetaStoreUpdate& update : batch)
    {
        if (update.IsDelete())
            continue;
        const Version stamp = GetModTime(update.value);
        if (stamp.GetNodeId() == m_ourTime.GetNodeId() && stamp.GetValue() > m_ourTime.GetValue())
        {
            m_ourTime = Version(m_ourTime.GetNodeId(), stamp.GetValue());
            ReserveWhenReached();
        }
    }
}

// ---- reads

std::unique_ptr<StageIterator> MetaStoreVersion::GetIterator(const StageQuery& query)
{
    auto lower = m_accessorBelow->GetIterator(query);
    if (query.HasStageFlag(StageQuery::UNFILTERED))
        return lower;
    return VersionSpace::MakeLiveIterator(std::move(lower));
}

std::unique_ptr<StageReverseIterator> MetaStoreVersion::GetReverseIterator(const StageQuery& query)
{
    return VersionSpace::MakeLiveReverseIterator(m_accessorBelow->GetReverseIterator(query));
}

// ---- commits

void MetaStoreVersion::PrepareUpdates(const MetaStoreUpdatesList& updates)
{
    VELOR_PROFILE_FUNCTION();
    m_updaterBelow->PrepareUpdates(updates);
}

void MetaStoreVersion::CommitUpdates(const MetaStoreUpdatesList& updates)
{
    VELOR_PROFILE_FUNCTION();
    if (!m_opened)
    {
        m_updaterBelow->CommitUpdates(updates);
        return;
    }
    for (MetaStoreUpdates* batch : updates)
    {
        const MetaStoreUpdates::UpdateOrigin origin = batch->GetOrigin();
        if (origin == MetaStoreUpdates::RemoteTime || origin == MetaStoreUpdates::RemoteData)
        {
            CatchUpWithRemote(*batch);
            continue;
        }
        const Version stamp = AdvanceLocalTime();
        for (MetaStoreUpdate& update : *batch)
        {
            const std::optional<Version> mod = update.value.GetModTime();
            if (!mod || *mod == Version::Zero)
            {
                update.value.SetModTime(stamp);
                update.value.SetKeyState(ConstBoxedValue::LIVE);
            }
        }
    }
    OnCommitUpdates(updates);
    m_updaterBelow->CommitUpdates(updates);
}

void MetaStoreVersion::Flush()
{
    m_updaterBelow->Flush();
}

void MetaStoreVersion::OnCommitUpdates(const MetaStoreUpdatesList& updates)
{
    for (MetaStoreUpdates* batch : updates)
        for (MetaStoreUpdate& update : *batch)
            if (update.key.GetKeySpace() == KeyPartition::App)
                CreateDeletionRecord(batch->GetOrigin(), update);
}

void MetaStoreVersion::CreateDeletionRecord(MetaStoreUpdates::UpdateOrigin origin, MetaStoreUpdate& update)
{
    if (update.IsPut())
        return;
    update.operation = KeyStoreOperation::Put;
    const bool local = origin == MetaStoreUpdates::Local || origin == MetaStoreUpdates::ConflictResolution;
    if (local && update.oldValue && update.value.IsEmpty())
        update.value = BoxedValue::FromUnboxed(update.oldValue->Unboxed(), &update.value);
    update.value.SetKeyState(ConstBoxedValue::DELETED);
}

// ---- notifications

MetaStoreNotifications MetaStoreVersion::GetNotifications(const MetaStoreUpdates& batch,
                                                          MetaStoreObservable::Scope scope,
                                                          const NotificationUpdateFilter& filter) const
{
    MetaStoreNotifications notifications;
    notifications.reserve(batch.GetCount());
    for (const MetaStoreUpdate& update : batch)
    {
        if (update.key.GetKeySpace() > KeyPartition::LAST_APP_VISIBLE)
            continue;
        if (!update.oldValue && update.key.IsEmpty())
            continue;
        if (filter && !filter(update))
            continue;
        const bool live = update.IsPut() && VersionSpace::KeyHelper::IsLiveState(update.value);
        std::optional<BoxedValue> old;
        if (scope != MetaStoreObservable::AllKeys && update.oldValue)
            old = *update.oldValue;
        notifications.push_back(
            std::make_shared<MetaStoreUpdate>(live ? KeyStoreOperation::Put : KeyStoreOperation::Delete,
                                              BoxedKey(update.key), BoxedValue(update.value), std::move(old)));
    }
    return notifications;
}

// ---- conflicts

uint32_t MetaStoreVersion::RegisterResolutionStrategy(const ConflictKeyFilter& filter,
                                                      std::shared_ptr<ActorRefBase> actor)
{
    const uint32_t id = m_nextStrategyId++;
    LOG_DEBUG(GetLogger(), "Conflict resolution strategy registered: ");
    if (IsEnabled(LogLevel::Debug))
        LogUnconditional(LogLevel::Debug, "    Actor: ", actor ? actor->GetName() : std::string());
    m_strategies.push_back(ConflictResolutionHandler{id, filter, std::move(actor)});
    return id;
}

void MetaStoreVersion::DeregisterResolutionStrategy(uint32_t id)
{
    for (auto it = m_strategies.begin(); it != m_strategies.end(); ++it)
    {
        if (it->id == id)
        {
            m_strategies.erase(it);
            return;
        }
    }
}

void MetaStoreVersion::SetConflictResolutionProvider(ConflictResolutionProvider* provider)
{
    m_resolutionProvider = provider;
}

bool MetaStoreVersion::Resolve(std::vector<ConflictedKeyPair>&& pairs, std::vector<BoxedKeyValue>&& ours,
                               std::vector<BoxedKeyValue>&& theirs, ConflictResolutionPolicy policy,
                               std::vector<MetaStoreUpdates>* out)
{
    ConflictResolver resolver;
    {
        KeyValueUpdates ourUpdates;
        for (const BoxedKeyValue& pair : ours)
            ourUpdates.push_back(ToKeyValueUpdate(pair));
        KeyValueUpdates theirUpdates;
        for (const BoxedKeyValue& pair : theirs)
            theirUpdates.push_back(ToKeyValueUpdate(pair));
        resolver.SetOurUpdates(std::move(ourUpdates));
        resolver.SetTheirUpdates(std::move(theirUpdates));
    }

    std::vector<Conflict> conflicts;
    for (const ConflictedKeyPair& pair : pairs)
    {
        KeyValueUpdate our = ToKeyValueUpdate(pair.ours);
        KeyValueUpdate their = ToKeyValueUpdate(pair.theirs);
        if (our.operation == KeyStoreOperation::Put && their.operation == KeyStoreOperation::Put &&
            our.keyValue.value.BytesEqual(their.keyValue.value))
            continue;
        if (IsEnabled(LogLevel::Info))
            LogUnconditional(LogLevel::Info, "Conflict detected our=", our.ToPrettyString(),
                             ", their=", their.ToPrettyString());
        conflicts.push_back(Conflict{std::move(our), std::move(their)});
    }
    if (conflicts.empty())
        return false;
    resolver.SetConflicts(std::vector<Conflict>(conflicts));

    for (const ConflictResolutionHandler& strategy : m_strategies)
    {
        bool accepted = false;
        for (const Conflict& conflict : conflicts)
        {
            if (strategy.filter && strategy.filter(conflict.ours.keyValue.key))
            {
                accepted = true;
                break;
            }
        }
        if (!accepted)
            continue;
        if (!m_resolutionProvider)
            VELOR_THROW(InvalidStateException("No conflict resolution provider is set."));
        const ResolvedTransactions resolved = m_resolutionProvider->ResolveConflict(resolver, strategy.actor);
        if (!resolved.empty())
        {
            AppendResolved(resolved, out);
            LOG_DEBUG(GetLogger(), "Resolved conflicts");
            return true;
        }
    }

    if (policy == ConflictResolutionPolicy::RejectConflicts)
    {
        LOG_DEBUG(GetLogger(), "Rejecting conflicts");
        VELOR_THROW(ConflictExtendedException(std::move(ours)));
    }
    AppendResolved(m_defaultResolver->ResolveConflict(resolver), out);
    return true;
}
