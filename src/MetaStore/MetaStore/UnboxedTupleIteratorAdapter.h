#pragma once
// Tuple iterators over stage iterators: GetKey is the stored key's application key, GetValue the stored
// value's application value (an empty tuple for a value without one); moves and the flags go to the stage
// iterator, whose views they hand out (valid until it moves). The adapter owns the stage iterator, or
// borrows it when made from a pointer. GetBaseIterator gives the stage iterator.

#include <memory>

#include "KeyStore/Common/TupleIterator.h"
#include "MetaStore/Common/StageIterator.h"
#include "MetaStore/Common/WrappedIteratorBase.h"

namespace Detail
{
// The adapter over a stage iterator of type Stage, served as the tuple interface Tuple.
template <class Stage, class TupleInterface>
class TupleIteratorAdapterBase : public TupleInterface, public virtual WrappedIteratorBase<StageIterator>
{
public:
    explicit TupleIteratorAdapterBase(std::unique_ptr<Stage> owned) : m_owned(std::move(owned)), m_base(m_owned.get())
    {
    }
    explicit TupleIteratorAdapterBase(Stage* borrowed) : m_base(borrowed) {}

    bool IsValid() const override { return m_base->IsValid(); }
    bool IsTruncated() const override { return m_base->IsTruncated(); }
    bool IsOffline() const override { return m_base->IsOffline(); }
    ConstTuple GetKey() const override { return m_base->GetKey().Unboxed(); }
    ConstTuple GetValue() const override { return m_base->GetValue().Unboxed(); }
    void MoveFirst() override { m_base->MoveFirst(); }
    void MoveNext() override { m_base->MoveNext(); }
    StageIterator* GetBaseIterator() const override { return m_base; }

protected:
    std::unique_ptr<Stage> m_owned;
    Stage* m_base;
};
} // namespace Detail

class UnboxedTupleIteratorAdapter
    : public Detail::TupleIteratorAdapterBase<StageIterator, IteratorBase<ConstTuple, ConstTuple>>
{
public:
    using TupleIteratorAdapterBase::TupleIteratorAdapterBase;
};

class UnboxedTupleBidirectionalIteratorAdapter
    : public Detail::TupleIteratorAdapterBase<StageBidirectionalIterator,
                                              BidirectionalIteratorBase<ConstTuple, ConstTuple>>
{
public:
    using TupleIteratorAdapterBase::TupleIteratorAdapterBase;
    size_t GetCount() const override { return m_base->GetCount(); }
    void MoveLast() override { m_base->MoveLast(); }
    void MovePrev() override { m_base->MovePrev(); }
};
