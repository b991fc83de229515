#pragma once
// Adapters between the tuple level and the byte level: a tuple's encoded bytes are the byte-level key or
// value, and a byte-level view is read back as a ConstTuple over the same bytes; nothing is re-encoded.

#include <memory>

#include "KeyStore/Common/KeyStoreIterator.h"
#include "KeyStore/Common/TupleIterator.h"
#include "KeyStore/Common/TupleWriteBatch.h"
#include "KeyStore/Common/WriteBatch.h"

// A TupleWriteBatch over a byte-level WriteBatch. Range writes mean nothing to a byte-level store.
class WriteBatchAdapter : public TupleWriteBatch
{
public:
    // `owner` identifies the store that made the batch, so that a store can refuse another's batch.
    WriteBatchAdapter(std::shared_ptr<WriteBatch> inner, const void* owner) : m_inner(std::move(inner)), m_owner(owner)
    {
    }

    void Put(const ConstTuple& key, const ConstTuple& value) override
    {
        m_inner->Put(key.ToMemRange(), value.ToMemRange());
    }
    void Delete(const ConstTuple& key) override { m_inner->Delete(key.ToMemRange()); }
    void Visit(const Visitor& fn) override
    {
        m_inner->Visit([&fn](KeyStoreOperation op, MemRange key, MemRange value)
                       { fn(op, ConstTuple(key), ConstTuple(value)); });
    }
    size_t GetCount() const override { return m_inner->GetCount(); }
    void PutRange(const TupleRange&) override {}
    void DeleteRange(const TupleRange&) override {}

    const std::shared_ptr<WriteBatch>& GetInner() const { return m_inner; }
    const void* GetOwner() const { return m_owner; }

private:
    std::shared_ptr<WriteBatch> m_inner;
    const void* m_owner;
};

// A tuple iterator over a byte-level forward iterator.
class KeyStoreIteratorAdapter : public IteratorBase<ConstTuple, ConstTuple>
{
public:
    explicit KeyStoreIteratorAdapter(std::shared_ptr<KeyStoreIterator> inner) : m_inner(std::move(inner)) {}

    bool IsValid() const override { return m_inner->IsValid(); }
    bool IsTruncated() const override { return m_inner->IsTruncated(); }
    bool IsOffline() const override { return false; }
    ConstTuple GetKey() const override { return ConstTuple(m_inner->GetKey()); }
    ConstTuple GetValue() const override { return ConstTuple(m_inner->GetValue()); }
    void MoveFirst() override { m_inner->MoveFirst(); }
    void MoveNext() override { m_inner->MoveNext(); }

private:
    std::shared_ptr<KeyStoreIterator> m_inner;
};
