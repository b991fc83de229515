// The synchronisation face of a metadata store, as far as its readers of raw ranges use it: fetching
// the stored entries of a key range.
//
// Stored entries are boxed: a key is the partition byte (an unsigned 8-bit element) followed by the
// application key's elements; a value is the application value nested as one sub-tuple element,
// optionally followed by sync time, modification time and key state.
// UnboxedTupleBidirectionalIteratorAdapter turns such entries back into application keys and values.
#pragma once

#include "Common/Exception/CommonExceptions.h"
#include "KeyStore/Common/KeyRangeQuery.h"
#include "KeyStore/Common/TupleIterator.h"

#include "MetaStore/ProcParams.h"
#include "MetaStore/StageProcResult.h"

#include <memory>

// A range fetch: the range and limits of a range query; other fields keep their defaults.
struct FetchQuery
{
    explicit FetchQuery(const KeyRangeQuery& rangeQuery) : query(rangeQuery) {}
    KeyRangeQuery query;
};

// The stored entries of one fetched range.
class StageKeyRangeData
{
public:
    virtual ~StageKeyRangeData() = default;
    // Hands over the iterator of stored (boxed) entries; a second call gives an exhausted iterator.
    virtual std::shared_ptr<TupleIterator> PullData() = 0;
};

struct FetchResult
{
    std::shared_ptr<StageKeyRangeData> data;
};

class SyncStore
{
public:
    virtual ~SyncStore() = default;
    virtual FetchResult FetchData(const FetchQuery& query) = 0;
    // Runs a stored procedure of the store (on the hub for a remote store). A store without procedures
    // refuses with NotImplementedException.
    virtual StageProcResult InvokeStageProc(const ProcParams& params)
    {
        VELOR_THROW(NotImplementedException("This operation is not implemented."), params.name);
    }
};

// Application keys (the elements after the partition byte) and values (the nested value, or an empty
// tuple) of an iterator over stored entries.
class UnboxedTupleBidirectionalIteratorAdapter : public TupleIterator
{
public:
    explicit UnboxedTupleBidirectionalIteratorAdapter(std::shared_ptr<TupleIterator> stored)
        : m_stored(std::move(stored))
    {
    }
    bool IsValid() const override { return m_stored && m_stored->IsValid(); }
    bool IsTruncated() const override { return m_stored && m_stored->IsTruncated(); }
    bool IsOffline() const override { return m_stored && m_stored->IsOffline(); }
    ConstTuple GetKey() const override
    {
        const ConstTuple boxed = m_stored->GetKey();
        return boxed.ElementCount() > 1 ? boxed.SubTuple(1) : ConstTuple();
    }
    ConstTuple GetValue() const override
    {
        const ConstTuple boxed = m_stored->GetValue();
        if (boxed.IsEmpty())
            return ConstTuple();
        return boxed.Get(0).AsTuple();
    }
    void MoveFirst() override { m_stored->MoveFirst(); }
    void MoveNext() override { m_stored->MoveNext(); }

private:
    std::shared_ptr<TupleIterator> m_stored;
};
