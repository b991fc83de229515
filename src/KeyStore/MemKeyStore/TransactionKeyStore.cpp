#include "KeyStore/MemKeyStore/TransactionKeyStore.h"

#include <stdexcept>
#include <typeinfo>

#include "Common/Exception/CommonExceptions.h"
#include "KeyStore/MemKeyStore/TerminatingKeyStore.h"

namespace
{

[[noreturn]] void NotImplemented()
{
    VELOR_THROW(NotImplementedException("This operation is not implemented."));
}

void RefuseSnapshot(const SnapshotHandle* snapshot)
{
    if (snapshot)
        NotImplemented();
}

// What both merged iterators share: the range, the order, the delta and the base's view of the range.
class MergedView
{
protected:
    MergedView(const KeyRange& range, KeyComparatorPtr comparator, TransactionKeyStore::Delta& delta)
        : m_begin(range.BeginRange()), m_end(range.EndRange()), m_comparator(std::move(comparator)), m_delta(delta)
    {
    }

    bool BeyondEnd(MemRange key) const
    {
        return m_end.Size() != 0 && m_comparator->Compare(key, m_end.ToMemRange()) > 0;
    }
    bool BeforeBegin(MemRange key) const
    {
        return m_begin.Size() != 0 && m_comparator->Compare(key, m_begin.ToMemRange()) < 0;
    }
    int Compare(MemRange a, MemRange b) const { return m_comparator->Compare(a, b); }

    // The current entry is held here, so that writes to the delta while the iterator stands on it
    // change nothing it returns.
    void Hold(const std::shared_ptr<MutableBuffer>& key, const std::shared_ptr<MutableBuffer>& value)
    {
        m_key = key;
        m_value = value;
    }

    MutableBuffer m_begin;
    MutableBuffer m_end;
    KeyComparatorPtr m_comparator;
    TransactionKeyStore::Delta& m_delta;
    TransactionKeyStore::Delta::iterator m_pos;
    bool m_fromDelta = false;
    std::shared_ptr<MutableBuffer> m_key;
    std::shared_ptr<MutableBuffer> m_value;
};

class TransactionKeyStoreIterator : public KeyStoreIterator, private MergedView
{
public:
    TransactionKeyStoreIterator(const KeyRange& range, KeyComparatorPtr comparator, TransactionKeyStore::Delta& delta,
                                std::unique_ptr<KeyStoreIterator> base)
        : MergedView(range, std::move(comparator), delta), m_base(std::move(base))
    {
        MoveFirst();
    }

    void MoveFirst() override
    {
        m_pos = m_begin.Size() == 0 ? m_delta.begin() : m_delta.lower_bound(m_begin.ToMemRange());
        m_base->MoveFirst();
        Settle();
    }
    void MoveNext() override
    {
        if (m_fromDelta)
            ++m_pos;
        else
            m_base->MoveNext();
        Settle();
    }
    bool IsValid() const override { return m_fromDelta ? DeltaInRange() : m_base->IsValid(); }
    bool IsTruncated() const override { return m_base->IsTruncated(); }
    MemRange GetKey() const override { return m_fromDelta ? m_key->ToMemRange() : m_base->GetKey(); }
    MemRange GetValue() const override { return m_fromDelta ? m_value->ToMemRange() : m_base->GetValue(); }

private:
    bool DeltaInRange() const { return m_pos != m_delta.end() && !BeyondEnd(m_pos->first->ToMemRange()); }

    void Settle()
    {
        while (DeltaInRange() && m_base->IsValid())
        {
            const int order = Compare(m_pos->first->ToMemRange(), m_base->GetKey());
            if (order > 0)
            {
                m_fromDelta = false;
                return;
            }
            if (order == 0)
                m_base->MoveNext(); // shadowed by the delta
            if (m_pos->second)
            {
                m_fromDelta = true;
                Hold(m_pos->first, m_pos->second);
                return;
            }
            ++m_pos;
        }
        while (DeltaInRange() && !m_pos->second)
            ++m_pos;
        m_fromDelta = DeltaInRange();
        if (m_fromDelta)
            Hold(m_pos->first, m_pos->second);
    }

    std::unique_ptr<KeyStoreIterator> m_base;
};

class TransactionKeyStoreReverseIterator : public KeyStoreReverseIterator, private MergedView
{
public:
    TransactionKeyStoreReverseIterator(const KeyRange& range, KeyComparatorPtr comparator,
                                       TransactionKeyStore::Delta& delta, std::unique_ptr<KeyStoreReverseIterator> base)
        : MergedView(range, std::move(comparator), delta), m_base(std::move(base))
    {
        MoveLast();
    }

    void MoveLast() override
    {
        // The greatest delta key not above the end: one step back from the first key above it.
        auto above = m_end.Size() == 0 ? m_delta.end() : m_delta.upper_bound(m_end.ToMemRange());
        m_posValid = above != m_delta.begin();
        if (m_posValid)
            m_pos = std::prev(above);
        m_base->MoveLast();
        Settle();
    }
    void MovePrev() override
    {
        if (m_fromDelta)
            StepBack();
        else
            m_base->MovePrev();
        Settle();
    }
    bool IsValid() const override { return m_fromDelta ? DeltaInRange() : m_base->IsValid(); }
    bool IsTruncated() const override { return false; }
    MemRange GetKey() const override { return m_fromDelta ? m_key->ToMemRange() : m_base->GetKey(); }
    MemRange GetValue() const override { return m_fromDelta ? m_value->ToMemRange() : m_base->GetValue(); }

private:
    // A position, not a reverse iterator: an insertion next to it must not change what it names.
    void StepBack()
    {
        if (m_pos == m_delta.begin())
            m_posValid = false;
        else
            --m_pos;
    }
    bool DeltaInRange() const { return m_posValid && !BeforeBegin(m_pos->first->ToMemRange()); }

    void Settle()
    {
        while (DeltaInRange() && m_base->IsValid())
        {
            const int order = Compare(m_pos->first->ToMemRange(), m_base->GetKey());
            if (order < 0)
            {
                m_fromDelta = false;
                return;
            }
            if (order == 0)
                m_base->MovePrev();
            if (m_pos->second)
            {
                m_fromDelta = true;
                Hold(m_pos->first, m_pos->second);
                return;
            }
            StepBack();
        }
        while (DeltaInRange() && !m_pos->second)
            StepBack();
        m_fromDelta = DeltaInRange();
        if (m_fromDelta)
            Hold(m_pos->first, m_pos->second);
    }

    bool m_posValid = false;
    std::unique_ptr<KeyStoreReverseIterator> m_base;
};

} // namespace

TransactionKeyStore::TransactionKeyStore(Factory factory)
    : ResettableKeyStore(std::move(factory)), m_comparator(GetBaseStore()->GetComparator()),
      m_delta(KeyComparatorAdapter(m_comparator))
{
}

TransactionKeyStore::~TransactionKeyStore() = default;

MemRange TransactionKeyStore::Get(MemRange key, MutableBufferBase* out, const SnapshotHandle* snapshot) const
{
    RefuseSnapshot(snapshot);
    auto it = m_delta.find(key);
    if (it == m_delta.end())
        return GetBaseStore()->Get(key, out, nullptr);
    if (!it->second)
        VELOR_THROW(std::out_of_range("Key not found."));
    if (it->second->Size() == 0)
        return MemRange(out->Data(), 0);
    return out->Copy(it->second->ToMemRange(), 0, 0);
}

bool TransactionKeyStore::Exists(MemRange key, const SnapshotHandle* snapshot) const
{
    RefuseSnapshot(snapshot);
    auto it = m_delta.find(key);
    if (it == m_delta.end())
        return GetBaseStore()->Exists(key, nullptr);
    return it->second != nullptr;
}

void TransactionKeyStore::Put(MemRange key, MemRange value)
{
    if (key.Size() == 0)
        VELOR_THROW(std::invalid_argument("Key cannot be empty."));
    ++m_changeCount;
    auto copy = std::make_shared<MutableBuffer>(value);
    auto it = m_delta.find(key);
    if (it == m_delta.end())
        m_delta.emplace(std::make_shared<MutableBuffer>(key), std::move(copy));
    else
        it->second = std::move(copy);
}

void TransactionKeyStore::Delete(MemRange key)
{
    if (key.Size() == 0)
        return;
    ++m_changeCount;
    auto it = m_delta.find(key);
    if (it == m_delta.end())
        m_delta.emplace(std::make_shared<MutableBuffer>(key), nullptr);
    else
        it->second.reset();
}

std::shared_ptr<WriteBatch> TransactionKeyStore::CreateWriteBatch()
{
    return std::make_shared<TransactionKeyStoreWriteBatch>(m_comparator);
}

void TransactionKeyStore::CommitWrites(std::shared_ptr<WriteBatch> batch)
{
    auto* own = dynamic_cast<TransactionKeyStoreWriteBatch*>(batch.get());
    if (!own)
        throw std::bad_cast();
    own->Visit(
        [this](KeyStoreOperation operation, MemRange key, MemRange value)
        {
            if (operation == KeyStoreOperation::Delete)
                Delete(key);
            else
                Put(key, value);
        });
}

std::unique_ptr<KeyStoreIterator> TransactionKeyStore::GetIterator(const KeyRange& range, const SnapshotHandle*)
{
    return std::make_unique<TransactionKeyStoreIterator>(range, m_comparator, m_delta,
                                                         GetBaseStore()->GetIterator(range, nullptr));
}

std::unique_ptr<KeyStoreReverseIterator> TransactionKeyStore::GetReverseIterator(const KeyRange& range,
                                                                                 const SnapshotHandle*)
{
    return std::make_unique<TransactionKeyStoreReverseIterator>(range, m_comparator, m_delta,
                                                                GetBaseStore()->GetReverseIterator(range, nullptr));
}

std::unique_ptr<SnapshotHandle> TransactionKeyStore::CreateSnapshot()
{
    NotImplemented();
}

KeyStoreSnapshotScope TransactionKeyStore::CreateSnapshotScope()
{
    return GetBaseStore()->CreateSnapshotScope();
}

void TransactionKeyStore::ReleaseSnapshot(std::unique_ptr<SnapshotHandle>)
{
    NotImplemented();
}

void TransactionKeyStore::Flush()
{
    GetBaseStore()->Flush();
}

KeyStoreStats TransactionKeyStore::GetStats()
{
    return GetBaseStore()->GetStats();
}

void TransactionKeyStore::DeleteAll()
{
    NotImplemented();
}

void TransactionKeyStore::Backup(const boost::filesystem::path&)
{
    NotImplemented();
}

void TransactionKeyStore::Reconfigure(const Config::SettingList&)
{
    NotImplemented();
}

void TransactionKeyStore::BeginWrites()
{
    m_writeBatch = GetBaseStore()->CreateWriteBatch();
}

void TransactionKeyStore::CommitDelta()
{
    std::shared_ptr<WriteBatch> batch = m_writeBatch ? m_writeBatch : GetBaseStore()->CreateWriteBatch();
    m_writeBatch = batch;
    for (const auto& [key, value] : m_delta)
    {
        if (value)
            batch->Put(key->ToMemRange(), value->ToMemRange());
        else
            batch->Delete(key->ToMemRange());
    }
    // On failure the delta stays until the owner discards it.
    GetBaseStore()->CommitWrites(batch);
    m_delta.clear();
    m_writeBatch.reset();
}

void TransactionKeyStore::DiscardDelta()
{
    if (!m_delta.empty())
        ++m_changeCount;
    m_delta.clear();
    m_writeBatch.reset();
}

void TransactionKeyStore::OnReset()
{
    ++m_changeCount;
    m_comparator = GetBaseStore()->GetComparator();
    m_delta = Delta(KeyComparatorAdapter(m_comparator));
}
