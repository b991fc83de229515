#pragma once
// Iterators of the stage stack: they walk stored keys and values (ConstBoxedKey, ConstBoxedValue views
// that stay valid until the iterator moves or is destroyed).
//
//   IteratorCommonInterface<K, V>   IsValid IsTruncated IsOffline GetKey GetValue
//     IteratorBase<K, V>              MoveFirst MoveNext           (virtual base: the common interface)
//     ReverseIteratorBase<K, V>       MoveLast MovePrev            (virtual base: the common interface)
//       BidirectionalIteratorBase     GetCount
//   StageIteratorCommon               GetSnapshotId SetIsOffline
//     StageIterator                 = forward base + StageIteratorCommon, both virtual
//     StageReverseIterator          = reverse base + StageIteratorCommon, both virtual
//       StageBidirectionalIterator  = StageIterator + StageReverseIterator + bidirectional base
//
// IsTruncated: a limit stopped the iteration before the end of its range. IsOffline: the entries came
// from local data without asking the hub. GetSnapshotId: the snapshot the entries belong to (all ones:
// none). StageNullIterator is never valid; its GetKey and GetValue throw InvalidStateException
// "The current state is not valid for this operation.". One thread uses an iterator at a time.

#include <cstdint>
#include <memory>

#include "KeyStore/Common/TupleIterator.h"
#include "MetaStore/Common/BoxedValue.h"

class StageIteratorCommon
{
public:
    static constexpr uint32_t NO_SNAPSHOT = 0xFFFFFFFF;

    virtual ~StageIteratorCommon() = default;
    virtual uint32_t GetSnapshotId() const = 0;
    virtual void SetIsOffline(bool offline) = 0;
};

class StageIterator : public virtual IteratorBase<ConstBoxedKey, ConstBoxedValue>, public virtual StageIteratorCommon
{
public:
    static std::unique_ptr<StageIterator> CreateEmpty();
};

class StageReverseIterator : public virtual ReverseIteratorBase<ConstBoxedKey, ConstBoxedValue>,
                             public virtual StageIteratorCommon
{
public:
    static std::unique_ptr<StageReverseIterator> CreateEmpty();
};

class StageBidirectionalIterator : public StageIterator,
                                   public StageReverseIterator,
                                   public virtual BidirectionalIteratorBase<ConstBoxedKey, ConstBoxedValue>
{
};

class StageNullIterator : public StageBidirectionalIterator
{
public:
    bool IsValid() const override { return false; }
    bool IsTruncated() const override { return false; }
    bool IsOffline() const override { return false; }
    ConstBoxedKey GetKey() const override;
    ConstBoxedValue GetValue() const override;
    void MoveFirst() override {}
    void MoveNext() override {}
    void MoveLast() override {}
    void MovePrev() override {}
    size_t GetCount() const override { return 0; }
    uint32_t GetSnapshotId() const override { return 0; }
    void SetIsOffline(bool) override {}
};
