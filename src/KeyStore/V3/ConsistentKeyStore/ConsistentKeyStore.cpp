#include "KeyStore/V3/ConsistentKeyStore/ConsistentKeyStore.h"

#include <chrono>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/StartupExceptions.h"
#include "Common/Logger/Logging.h"
#include "Common/Time/DurationFormatter.h"
#include "Common/Tuple/TupleElementType.h"
#include "Common/Utils/Singleton.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"
#include "KeyStore/V3/ConsistentKeyStore/ConsistentWriteBatch.h"

namespace V3
{
namespace
{
constexpr const char* INCONSISTENT_INDEX = "Detected inconsistent local file index.";

const char* FlagName(ConsistentKeyStore::DirtyChecksum flag)
{
    return flag == ConsistentKeyStore::DirtyChecksum::Dirty ? "dirty" : "clean";
}

void XorDigest(MemRange bytes, Md5Digest& checksum)
{
    UpdateMD5Checksum(bytes, checksum);
}

bool IsByteString(TupleElementType type)
{
    return type == TupleElementType::MemRange || type == TupleElementType::MemRange8 ||
           type == TupleElementType::MemRange32;
}
} // namespace

const ExecutableVersion::SemVer ConsistentKeyStore::INTEGRITY_CHECK_CLIENT_VERSION{1, 25, 0};

const KeyStoreCorruptionHandler ConsistentKeyStoreParams::DefaultCorruptionHandler =
    [](KeyStoreCorruptionError error, const std::string& text)
{
    LOG_FATAL(Singleton<Logging>::Instance().GetRootLogger(), "Detected corrupted key store! Reason: ", text);
    VELOR_THROW(MetadataCorruptedException(text + "(" + to_string(error) + ")"));
};

ConsistentKeyStore::ConsistentKeyStore(ConsistentKeyStoreParams params)
    : Logger("ConsistentKeyStore"), m_params(std::move(params)),
      m_checksumKey(Tuple::Make(m_params.checksumKeyPrefix, uint8_t(0))), m_wholeRange(TupleRange::EntireRange)
{
    Checksum start{};
    if (m_params.startEmpty)
        LOG_NOTICE(*static_cast<Logger*>(this), "Starting with empty metadata.");
    else
        start = ValidateChecksum();
    try
    {
        StoreChecksum(start, DirtyChecksum::Dirty);
    }
    catch (const MetadataCorruptedException& e)
    {
        ReportLowLevel(e);
    }
    catch (const DataCorruptedException& e)
    {
        ReportLowLevel(e);
    }
}

ConsistentKeyStore::~ConsistentKeyStore()
{
    // An orderly close marks the record clean. When that fails (a full disk) the record stays dirty and
    // the next open scans; nothing may leave a destructor.
    try
    {
        DEBUG_POINT(DebugPointNames::ConsistentKeyStoreDestructor);
        StoreChecksum(m_checksum, DirtyChecksum::Clean);
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(*static_cast<Logger*>(this), "Could not store the clean checksum: ", GetExceptionShortWhat(e));
    }
    catch (...)
    {
        LOG_ERROR(*static_cast<Logger*>(this), "Could not store the clean checksum.");
    }
}

void ConsistentKeyStore::ReportLowLevel(const std::exception& e)
{
    LOG_ERROR(*static_cast<Logger*>(this), GetExceptionShortWhat(e));
    m_params.onCorruption(KeyStoreCorruptionError::LowLevelError, INCONSISTENT_INDEX);
}

ConsistentKeyStore::Checksum ConsistentKeyStore::CalculateGuarded()
{
    try
    {
        return CalculateActualChecksum();
    }
    catch (const MetadataCorruptedException& e)
    {
        ReportLowLevel(e);
    }
    catch (const DataCorruptedException& e)
    {
        ReportLowLevel(e);
    }
    return Checksum{};
}

ConsistentKeyStore::Checksum ConsistentKeyStore::ValidateChecksum()
{
    Checksum persisted{};
    Outcome outcome;
    try
    {
        outcome = GetChecksum(&persisted);
    }
    catch (const MetadataCorruptedException& e)
    {
        ReportLowLevel(e);
        return Checksum{};
    }
    catch (const DataCorruptedException& e)
    {
        ReportLowLevel(e);
        return Checksum{};
    }

    switch (outcome)
    {
    case Outcome::Clean:
        return persisted;
    case Outcome::Dirty:
        return HandleDirtyChecksum(persisted);
    case Outcome::Missing:
        if (m_params.nodeInfo.version >= INTEGRITY_CHECK_CLIENT_VERSION)
            m_params.onCorruption(KeyStoreCorruptionError::MissingChecksum,
                                  "Inconsistent local file index: missing metadata checksum.");
        break;
    case Outcome::Invalid:
        m_params.onCorruption(KeyStoreCorruptionError::CorruptedChecksumKey,
                              "Detected invalid checksum key-value pair!");
        break;
    }
    return CalculateGuarded();
}

ConsistentKeyStore::Outcome ConsistentKeyStore::GetChecksum(Checksum* persisted)
{
    auto it = m_params.store->GetIterator(TupleRange(m_checksumKey, m_checksumKey), nullptr);
    if (!it->IsValid())
    {
        LOG_WARNING(*static_cast<Logger*>(this), "No checksum found in the database!");
        return Outcome::Missing;
    }
    const ConstTuple value(it->GetValue());
    if (value.ElementCount() != 2 || !IsByteString(value.Get(0).GetType()) ||
        value.Get(1).GetType() != TupleElementType::UInt8)
    {
        LOG_ERROR(*static_cast<Logger*>(this), "Inconsistent local file index: Invalid checksum key tuple!");
        return Outcome::Invalid;
    }
    const MemRange bytes = value.Get(0).AsMemRange();
    if (bytes.Size() != persisted->size())
    {
        LOG_ERROR(*static_cast<Logger*>(this), "Inconsistent local file index: Invalid checksum size!");
        return Outcome::Invalid;
    }
    const uint64_t flag = value.Get(1).ScalarAsUint64();
    if (flag >= 2)
    {
        LOG_ERROR(*static_cast<Logger*>(this), "Inconsistent local file index: Invalid dirty flag!");
        return Outcome::Invalid;
    }
    std::memcpy(persisted->data(), bytes.Data(), persisted->size());
    if (flag == 1)
    {
        LOG_WARNING(*static_cast<Logger*>(this),
                    "Ungraceful exit detected! Persisted checksum: ", ToString(*persisted));
        return Outcome::Dirty;
    }
    LOG_NOTICE(*static_cast<Logger*>(this), "Valid database checksum (graceful exit): ", ToString(*persisted));
    return Outcome::Clean;
}

ConsistentKeyStore::Checksum ConsistentKeyStore::HandleDirtyChecksum(const Checksum& persisted)
{
    const Checksum actual = CalculateGuarded();
    if (actual != persisted)
    {
        LOG_ERROR(*static_cast<Logger*>(this),
                  "Mismatched database checksum after ungraceful exit! Persisted checksum: ", ToString(persisted),
                  ", actual checksum: ", ToString(actual));
        m_params.onCorruption(KeyStoreCorruptionError::InvalidChecksum, "Mismatched database checksum detected!");
    }
    else
    {
        LOG_NOTICE(*static_cast<Logger*>(this), "Valid database checksum after ungraceful exit: ", ToString(actual));
    }
    return actual;
}

ConsistentKeyStore::Checksum ConsistentKeyStore::CalculateActualChecksum()
{
    LOG_NOTICE(*static_cast<Logger*>(this), "Calculating checksum...");
    Checksum working{};
    uint64_t count = 0;
    const auto& progress = m_params.progress;
    if (progress)
        progress->callback(0);
    const auto start = std::chrono::steady_clock::now();
    const auto comparator = m_params.store->GetComparator();
    {
        auto it = m_params.store->GetIterator(m_wholeRange, nullptr);
        bool recordMet = false;
        for (; it->IsValid(); it->MoveNext())
        {
            const MemRange key = it->GetKey();
            if (!recordMet && comparator->Compare(key, m_checksumKey.ToMemRange()) == 0)
            {
                recordMet = true;
                continue;
            }
            XorDigest(key, working);
            XorDigest(it->GetValue(), working);
            ++count;
            if (progress && count % progress->step == 0)
                progress->callback(count);
            DEBUG_POINT(DebugPointNames::ConsistentKeyStoreCalculateActualChecksum);
        }
    }
    if (progress)
        progress->callback(count);
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    m_data.checkedKeys += count;
    m_data.checkDurationMs = elapsedMs;
    m_data.checksum = working;
    LOG_NOTICE(*static_cast<Logger*>(this), "Checksum calculated in ",
               DurationFormatter::Seconds(static_cast<double>(elapsedMs) / 1000.0), ", total keys = ", count);
    return working;
}

Tuple ConsistentKeyStore::MakeRecordValue(const Checksum& checksum, DirtyChecksum flag) const
{
    return Tuple::Make(MemRange(reinterpret_cast<const char*>(checksum.data()), checksum.size()),
                       static_cast<uint8_t>(flag));
}

void ConsistentKeyStore::StoreChecksum(const Checksum& checksum, DirtyChecksum flag)
{
    auto batch = m_params.store->CreateWriteBatch();
    const Tuple value = MakeRecordValue(checksum, flag);
    batch->Put(m_checksumKey.ToMemRange(), value.ToMemRange());
    m_params.store->CommitWrites(batch);
    m_checksum = checksum;
    LOG_NOTICE(*static_cast<Logger*>(this), "Persisted checksum: ", ToString(checksum), " (", FlagName(flag), ").");
}

void ConsistentKeyStore::Put(MemRange key, MemRange value, OptionalValue oldValue)
{
    auto batch = CreateWriteBatch();
    batch->Put(key, value, oldValue);
    CommitWrites(batch);
}

void ConsistentKeyStore::Delete(MemRange key, MemRange oldValue)
{
    auto batch = CreateWriteBatch();
    batch->Delete(key, oldValue);
    CommitWrites(batch);
}

MemRange ConsistentKeyStore::Get(MemRange key, MutableBufferBase* out) const
{
    return m_params.store->Get(key, out, nullptr);
}

bool ConsistentKeyStore::Exists(MemRange key) const
{
    return m_params.store->Exists(key, nullptr);
}

std::unique_ptr<KeyStoreIterator> ConsistentKeyStore::GetIterator(const KeyRange& range)
{
    return m_params.store->GetIterator(range, nullptr);
}

std::unique_ptr<KeyStoreReverseIterator> ConsistentKeyStore::GetReverseIterator(const KeyRange& range)
{
    return m_params.store->GetReverseIterator(range, nullptr);
}

std::shared_ptr<ConsistentWriteBatchBase> ConsistentKeyStore::CreateWriteBatch()
{
    return std::make_shared<ConsistentWriteBatch>(m_params.store->CreateWriteBatch(), m_params.store->GetComparator(),
                                                  this);
}

void ConsistentKeyStore::CommitWrites(std::shared_ptr<ConsistentWriteBatchBase> batch)
{
    auto consistent = std::dynamic_pointer_cast<ConsistentWriteBatch>(batch);
    if (!consistent || consistent->GetOwner() != this)
        VELOR_THROW(InvalidArgumentException("The write batch was made by another store."));

    Checksum working = m_checksum;
    uint64_t operations = 0;
    consistent->Visit(
        [&](KeyStoreOperation op, MemRange key, OptionalValue value, OptionalValue oldValue)
        {
            ++operations;
            if (op == KeyStoreOperation::Put)
            {
                XorDigest(oldValue ? *oldValue : key, working);
                XorDigest(value ? *value : MemRange(), working);
            }
            else if (op == KeyStoreOperation::Delete)
            {
                XorDigest(key, working);
                XorDigest(oldValue ? *oldValue : MemRange(), working);
            }
        });
    DEBUG_POINT(DebugPointNames::ConsistentKeyStoreBeforeCommit);
    const Tuple record = MakeRecordValue(working, DirtyChecksum::Dirty);
    consistent->GetInner()->Put(m_checksumKey.ToMemRange(), record.ToMemRange());
    m_params.store->CommitWrites(consistent->GetInner());
    m_checksum = working;
    m_data.committedOperations += operations;
    DEBUG_POINT(DebugPointNames::ConsistentKeyStoreAfterCommit);
}

void ConsistentKeyStore::Flush()
{
    m_params.store->Flush();
}

std::shared_ptr<const KeyComparator> ConsistentKeyStore::GetComparator()
{
    return m_params.store->GetComparator();
}

ConsistentKeyStoreData ConsistentKeyStore::GetData() const
{
    m_data.storeStats = m_params.store->GetStats();
    return m_data;
}

void ConsistentKeyStore::Backup(const boost::filesystem::path& target)
{
    m_params.store->Backup(target);
}

void ConsistentKeyStore::DisableBackup()
{
    m_params.store->DisableBackup();
}
} // namespace V3
