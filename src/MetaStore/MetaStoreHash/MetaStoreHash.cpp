#include "MetaStore/MetaStoreHash/MetaStoreHash.h"

#include <chrono>
#include <cstring>

#include "Common/Exception/StartupExceptions.h"
#include "Common/Profile/ProfileScope.h"
#include "Common/Time/DurationFormatter.h"
#include "Common/Tuple/TupleElementType.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"
#include "MetaStore/Common/KeyPartition.h"

namespace
{
constexpr const char* INCONSISTENT_INDEX = "Detected inconsistent local file index.";

bool IsByteString(TupleElementType type)
{
    return type == TupleElementType::MemRange || type == TupleElementType::MemRange8 ||
           type == TupleElementType::MemRange32;
}
} // namespace

const BoxedKey MetaStoreHash::CHECKSUM_KEY =
    BoxedKey::FromUnboxed(KeyPartition::Checksum, Tuple::Make(std::string("checksum")));
const ExecutableVersion::SemVer MetaStoreHash::INTEGRITY_CHECK_CLIENT_VERSION{1, 25, 0};

MetaStoreHash::MetaStoreHash(const Logger* parent, MetaStoreHashParams params)
    : MetaStoreStage(parent, "Hash", false), m_params(std::move(params))
{
}

void MetaStoreHash::Create()
{
    MetaStoreStage::Create();
    m_updaterBelow = FindBelow<MetaStoreUpdater>();
    m_accessorBelow = FindBelow<StageAccessor>();
}

BoxedValue MetaStoreHash::MakeRecordValue(const Md5Digest& checksum, DirtyChecksum flag)
{
    const Tuple record = Tuple::Make(MemRange(reinterpret_cast<const char*>(checksum.data()), checksum.size()),
                                     static_cast<uint8_t>(flag));
    return BoxedValue::FromUnboxed(record, nullptr);
}

bool MetaStoreHash::InDataRange(const ConstBoxedKey& key)
{
    const uint8_t partition = key.GetKeySpace();
    if (partition > KeyPartitionHash::LAST)
        return false;
    // The range begins at (0, __min__): the bare key of partition 0 lies before it.
    return partition != KeyPartitionHash::FIRST || key.Boxed().Size() > 2;
}

void MetaStoreHash::FoldEntry(const ConstTuple& key, const ConstTuple& value, Md5Digest& checksum)
{
    UpdateMD5Checksum(key.ToMemRange(), checksum);
    UpdateMD5Checksum(value.ToMemRange(), checksum);
}

void MetaStoreHash::ReportLowLevel(const std::exception& e)
{
    LOG_ERROR(GetLogger(), GetExceptionShortWhat(e));
    m_params.corruptionHandler(KeyStoreCorruptionError::LowLevelError, INCONSISTENT_INDEX);
}

template <class F> bool MetaStoreHash::ReportingLowLevel(F&& work)
{
    try
    {
        work();
        return true;
    }
    catch (const MetadataCorruptedException& e)
    {
        ReportLowLevel(e);
    }
    catch (const DataCorruptedException& e)
    {
        ReportLowLevel(e);
    }
    return false;
}

// ---- open and close

void MetaStoreHash::Open()
{
    MetaStoreStage::Open();
    m_trusted = true;
    ReportingLowLevel(
        [this]
        {
            Md5Digest checksum{};
            if (m_params.startEmpty)
                LOG_NOTICE(GetLogger(), "Starting with empty metadata.");
            else
                checksum = ValidateChecksum();
            if (m_trusted)
                StoreChecksum(checksum, DirtyChecksum::Dirty);
            else
            {
                m_checksum = checksum;
                DeleteChecksum();
            }
        });
    // Known to be empty describes the store as it was created; reopened later it holds data.
    m_params.startEmpty = false;
    m_opened = true;
}

void MetaStoreHash::Close()
{
    DEBUG_POINT(DebugPointNames::ConsistentKeyStoreDestructor);
    if (m_opened && m_trusted)
        StoreChecksum(m_checksum, DirtyChecksum::Clean);
    m_opened = false;
    MetaStoreStage::Close();
}

Md5Digest MetaStoreHash::ValidateChecksum()
{
    Md5Digest checksum{};
    const bool done = ReportingLowLevel(
        [&]
        {
            Md5Digest persisted{};
            switch (GetChecksum(&persisted))
            {
            case ChecksumState::Clean:
                checksum = persisted;
                break;
            case ChecksumState::Dirty:
                checksum = HandleDirtyChecksum(persisted);
                break;
            case ChecksumState::Invalid:
                m_params.corruptionHandler(KeyStoreCorruptionError::CorruptedChecksumKey,
                                           "Detected invalid checksum key-value pair!");
                checksum = CalculateGuarded();
                break;
            case ChecksumState::Missing:
                if (m_params.nodeInfo.version >= INTEGRITY_CHECK_CLIENT_VERSION)
                    m_params.corruptionHandler(KeyStoreCorruptionError::MissingChecksum,
                                               "Inconsistent local file index: missing metadata checksum.");
                checksum = CalculateGuarded();
                break;
            }
        });
    if (!done)
    {
        m_trusted = false;
        return Md5Digest{};
    }
    return checksum;
}

MetaStoreHash::ChecksumState MetaStoreHash::GetChecksum(Md5Digest* persisted)
{
    auto it = m_accessorBelow->GetIterator(StageQuery::MakeSingleton(CHECKSUM_KEY));
    it->MoveFirst();
    if (!it->IsValid())
    {
        LOG_WARNING(GetLogger(), "No checksum found in the database!");
        return ChecksumState::Missing;
    }
    const ConstBoxedValue value = it->GetValue();
    if (value.IsBadValue())
    {
        LOG_ERROR(GetLogger(), "Inconsistent local file index: Invalid checksum key tuple!");
        return ChecksumState::Invalid;
    }
    const ConstTuple record = value.Unboxed();
    if (record.ElementCount() != 2 || !IsByteString(record.Get(0).GetType()) ||
        record.Get(1).GetType() != TupleElementType::UInt8)
    {
        LOG_ERROR(GetLogger(), "Inconsistent local file index: Invalid checksum key tuple!");
        return ChecksumState::Invalid;
    }
    const MemRange bytes = record.Get(0).AsMemRange();
    if (bytes.Size() != persisted->size())
    {
        LOG_ERROR(GetLogger(), "Inconsistent local file index: Invalid checksum size!");
        return ChecksumState::Invalid;
    }
    const uint64_t flag = record.Get(1).ScalarAsUint64();
    if (flag >= 2)
    {
        LOG_ERROR(GetLogger(), "Inconsistent local file index: Invalid dirty flag!");
        return ChecksumState::Invalid;
    }
    std::memcpy(persisted->data(), bytes.Data(), persisted->size());
    if (flag == 1)
    {
        LOG_WARNING(GetLogger(), "Ungraceful exit detected! Persisted checksum: ", ToString(*persisted));
        return ChecksumState::Dirty;
    }
    LOG_NOTICE(GetLogger(), "Valid database checksum (graceful exit): ", ToString(*persisted));
    return ChecksumState::Clean;
}

Md5Digest MetaStoreHash::HandleDirtyChecksum(const Md5Digest& persisted)
{
    const Md5Digest actual = CalculateGuarded();
    if (actual != persisted)
    {
        LOG_ERROR(GetLogger(),
                  "Mismatched database checksum after ungraceful exit! Persisted checksum: ", ToString(persisted),
                  ", actual checksum: ", ToString(actual));
        m_params.corruptionHandler(KeyStoreCorruptionError::InvalidChecksum, "Mismatched database checksum detected!");
    }
    else
        LOG_NOTICE(GetLogger(), "Valid database checksum after ungraceful exit: ", ToString(actual));
    return actual;
}

Md5Digest MetaStoreHash::CalculateGuarded()
{
    Md5Digest checksum{};
    if (!ReportingLowLevel([&] { checksum = CalculateActualChecksum(); }))
        m_trusted = false;
    return checksum;
}

Md5Digest MetaStoreHash::CalculateActualChecksum()
{
    LOG_NOTICE(GetLogger(), "Calculating checksum...");
    Md5Digest working{};
    uint64_t count = 0;
    const auto& progress = m_params.progress;
    if (progress)
        progress->callback(0);
    const auto start = std::chrono::steady_clock::now();
    try
    {
        auto it = m_accessorBelow->GetIterator(StageQuery::MakeEntireDataRange<KeyPartitionHash>());
        for (it->MoveFirst(); it->IsValid(); it->MoveNext())
        {
            FoldEntry(it->GetKey().Boxed(), it->GetValue().Boxed(), working);
            ++count;
            if (progress && count % progress->step == 0)
                progress->callback(count);
            DEBUG_POINT(DebugPointNames::ConsistentKeyStoreCalculateActualChecksum);
        }
    }
    catch (const MetadataCorruptedException&)
    {
        throw;
    }
    catch (const std::exception& e)
    {
        VELOR_THROW(MetadataCorruptedException(GetExceptionInnerWhat(e)));
    }
    if (progress)
        progress->callback(count);
    const int64_t elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    m_figures.checkedKeys += count;
    m_figures.durationMs = elapsed;
    m_figures.checksum = working;
    LOG_NOTICE(GetLogger(), "Checksum calculated in ",
               DurationFormatter::Seconds(static_cast<double>(elapsed) / 1000.0), ", total keys = ", count);
    return working;
}

void MetaStoreHash::StoreChecksum(const Md5Digest& checksum, DirtyChecksum flag)
{
    MetaStoreUpdates batch(MetaStoreUpdates::Local);
    batch.AddPut(BoxedKey(CHECKSUM_KEY), MakeRecordValue(checksum, flag));
    const MetaStoreUpdatesList list{&batch};
    m_updaterBelow->PrepareUpdates(list);
    m_updaterBelow->CommitUpdates(list);
    m_checksum = checksum;
    LOG_NOTICE(GetLogger(), "Persisted checksum: ", ToString(checksum), " (",
               flag == DirtyChecksum::Dirty ? "dirty" : "clean", ").");
}

void MetaStoreHash::DeleteChecksum()
{
    MetaStoreUpdates batch(MetaStoreUpdates::Local);
    batch.AddDelete(BoxedKey(CHECKSUM_KEY));
    const MetaStoreUpdatesList list{&batch};
    m_updaterBelow->PrepareUpdates(list);
    m_updaterBelow->CommitUpdates(list);
    LOG_ERROR(GetLogger(), "No trusted checksum: the checksum record was removed until one is recomputed.");
}

// ---- commits and reads

void MetaStoreHash::PrepareUpdates(const MetaStoreUpdatesList& updates)
{
    m_updaterBelow->PrepareUpdates(updates);
}

void MetaStoreHash::ProcessUpdates(const MetaStoreUpdates& batch, Md5Digest& checksum, uint64_t* count) const
{
    VELOR_PROFILE_FUNCTION();
    for (const MetaStoreUpdate& update : batch)
    {
        ++*count;
        if (!InDataRange(update.key))
            continue;
        const ConstTuple key = update.key.Boxed();
        if (update.IsPut())
        {
            const MemRange after = update.value.Boxed().ToMemRange();
            if (update.oldValue)
            {
                // Rewriting the stored bytes unchanged (a refreshed range, mostly) leaves the sum as it is:
                // the two digests would cancel.
                const MemRange before = update.oldValue->Boxed().ToMemRange();
                if (before.Size() == after.Size() && std::memcmp(before.Data(), after.Data(), after.Size()) == 0)
                    continue;
                UpdateMD5Checksum(before, checksum);
            }
            else
                UpdateMD5Checksum(key.ToMemRange(), checksum);
            UpdateMD5Checksum(after, checksum);
        }
        else if (update.IsDelete() && update.oldValue)
        {
            UpdateMD5Checksum(key.ToMemRange(), checksum);
            UpdateMD5Checksum(update.oldValue->Boxed().ToMemRange(), checksum);
        }
    }
}

void MetaStoreHash::CommitUpdates(const MetaStoreUpdatesList& updates)
{
    VELOR_PROFILE_FUNCTION();
    Md5Digest running = m_checksum;
    uint64_t count = 0;
    for (MetaStoreUpdates* batch : updates)
    {
        ProcessUpdates(*batch, running, &count);
        if (m_trusted)
            batch->AddPut(BoxedKey(CHECKSUM_KEY), MakeRecordValue(running, DirtyChecksum::Dirty));
    }
    DEBUG_POINT(DebugPointNames::ConsistentKeyStoreBeforeCommit);
    m_updaterBelow->CommitUpdates(updates);
    m_checksum = running;
    m_figures.hashedUpdates += count;
    DEBUG_POINT(DebugPointNames::ConsistentKeyStoreAfterCommit);
}

void MetaStoreHash::Flush()
{
    m_updaterBelow->Flush();
}

std::unique_ptr<StageIterator> MetaStoreHash::GetIterator(const StageQuery& query)
{
    return m_accessorBelow->GetIterator(query);
}

std::unique_ptr<StageReverseIterator> MetaStoreHash::GetReverseIterator(const StageQuery& query)
{
    return m_accessorBelow->GetReverseIterator(query);
}
