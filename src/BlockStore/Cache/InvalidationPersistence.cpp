#include "BlockStore/Cache/InvalidationPersistence.h"

#include <limits>

#include "BlockStore/Cache/InvalidationKvHelper.h"
#include "BlockStore/Cache/ModTimeProvider.h"
#include "Common/Buffers/MutableBuffer.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"
#include "KeyStore/Common/KeyStore.h"

namespace BlockStore
{

namespace
{
using ByFile = InvalidationKvHelper::ByFile;
using ByTime = InvalidationKvHelper::ByTime;

[[noreturn]] void Inconsistent()
{
    VELOR_THROW(InvalidStateException("Inconsistency in persisted invalidations"));
}
} // namespace

InvalidationPersistence::InvalidationPersistence(std::shared_ptr<KeyStore> store, ModTimeProviderBase* times,
                                                 CacheTransactionContext* context)
    : m_store(std::move(store)), m_times(times), m_context(context)
{
    if (m_context)
        m_context->AddListener(this);
}

InvalidationPersistence::~InvalidationPersistence()
{
    if (m_context)
        m_context->RemoveListener(this);
}

void InvalidationPersistence::OnCommit()
{
    m_count = static_cast<uint64_t>(static_cast<int64_t>(m_count) + m_staged);
    m_staged = 0;
}

void InvalidationPersistence::Change(int64_t delta)
{
    if (m_context)
        m_staged += delta;
    else
        m_count = static_cast<uint64_t>(static_cast<int64_t>(m_count) + delta);
}

void InvalidationPersistence::Open()
{
    m_count = InvalidationKvHelper::LoadCount(m_store.get());
    m_staged = 0;
}

void InvalidationPersistence::PerformConsistencyCheck()
{
    int64_t count = 0;
    MutableBuffer value;
    for (auto it = m_store->GetIterator(ByFile::MakeWholeRange(), nullptr); it->IsValid(); it->MoveNext())
    {
        ++count;
        auto [file, time] = ByFile::ParseKeyValue(ConstTuple(it->GetKey()), ConstTuple(it->GetValue()));
        Tuple timeKey = ByTime::MakeKey(time);
        MemRange key = timeKey.ToMemRange();
        if (!m_store->Exists(key, nullptr))
            Inconsistent();
        if (ByTime::ParseValue(ConstTuple(m_store->Get(key, &value, nullptr))) != file)
            Inconsistent();
    }
    for (auto it = m_store->GetIterator(ByTime::MakeWholeRange(), nullptr); it->IsValid(); it->MoveNext())
        --count;
    if (count != 0)
        Inconsistent();
}

PersistedInvalidation InvalidationPersistence::AddInvalidation(const FileId& file)
{
    const uint64_t time = m_times->NextModTime();
    if (std::optional<PersistedInvalidation> older = GetInvalidationForFile(file))
    {
        m_store->Delete(ByTime::MakeKey(older->modificationTime).ToMemRange());
        Change(-1);
    }
    m_store->Put(ByFile::MakeKey(file).ToMemRange(), ByFile::MakeValue(time).ToMemRange());
    m_store->Put(ByTime::MakeKey(time).ToMemRange(), ByTime::MakeValue(file).ToMemRange());
    Change(1);
    return PersistedInvalidation{file, time};
}

void InvalidationPersistence::ClearInvalidation(const PersistedInvalidation& invalidation)
{
    std::optional<PersistedInvalidation> current = GetInvalidationForFile(invalidation.fileId);
    if (!current || current->modificationTime != invalidation.modificationTime)
        return;
    m_store->Delete(ByTime::MakeKey(current->modificationTime).ToMemRange());
    m_store->Delete(ByFile::MakeKey(current->fileId).ToMemRange());
    Change(-1);
}

std::optional<PersistedInvalidation> InvalidationPersistence::GetNextInvalidation(uint64_t from)
{
    auto it = m_store->GetIterator(ByTime::MakeRangeFrom(from), nullptr);
    if (!it->IsValid())
        return std::nullopt;
    auto [time, file] = ByTime::ParseKeyValue(ConstTuple(it->GetKey()), ConstTuple(it->GetValue()));
    return PersistedInvalidation{file, time};
}

std::optional<PersistedInvalidation> InvalidationPersistence::GetInvalidationForFile(const FileId& file)
{
    auto it = m_store->GetIterator(ByFile::MakeRange(file), nullptr);
    if (!it->IsValid())
        return std::nullopt;
    return PersistedInvalidation{file, ByFile::ParseValue(ConstTuple(it->GetValue()))};
}

uint64_t InvalidationPersistence::GetOldestInvalidation() const
{
    auto it = m_store->GetIterator(ByTime::MakeWholeRange(), nullptr);
    if (!it->IsValid())
        return std::numeric_limits<uint64_t>::max();
    return ByTime::ParseKey(ConstTuple(it->GetKey()));
}

} // namespace BlockStore
