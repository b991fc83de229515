#pragma once
// The write batch of the metadata store: application puts and deletes boxed into the App partition and
// kept as one key-ordered update set (origin Local, no old values, no times), plus range updates in call
// order (PutRange, DeleteRange; they never merge and never count).
//
// A second write of a key replaces the first, except that a put holding partial-value markers over an
// earlier put of the same key is composed with it, and over an earlier delete is written out over an
// empty value: the batch then equals applying its writes one after the other.
//
// Commit runs PrepareToCommit, which marks the batch committed; a batch committed again logs the warning
// "Received already committed write batch in the metastore!" (and, when it holds updates,
// "First KeyValue in already committed write batch: " with its lowest pair) and commits what was added
// since. Visit throws NotImplementedException. One thread fills and commits a batch.

#include <cstddef>

#include "KeyStore/Common/TupleWriteBatch.h"
#include "MetaStore/Common/MetaStoreUpdates.h"
#include "MetaStore/Common/RangeUpdate.h"

class MetaStoreWriteBatch : public TupleWriteBatch
{
public:
    // `owner`: the store that made the batch; Commit refuses a batch of another owner.
    explicit MetaStoreWriteBatch(const void* owner = nullptr) : m_owner(owner) {}

    void Put(const ConstTuple& key, const ConstTuple& value) override;
    void Delete(const ConstTuple& key) override;
    void Visit(const Visitor& fn) override;
    size_t GetCount() const override { return m_updates.GetCount(); }
    void PutRange(const TupleRange& range) override;
    void DeleteRange(const TupleRange& range) override;

    void PrepareToCommit();
    void SwapUpdates(MetaStoreUpdates* updates);
    void SwapRangeUpdates(RangeUpdates* ranges);
    void LogCommitError() const;

    bool IsCommitted() const { return m_committed; }
    const void* GetOwner() const { return m_owner; }

private:
    MetaStoreUpdates m_updates{MetaStoreUpdates::Local};
    RangeUpdates m_rangeUpdates;
    bool m_committed = false;
    const void* m_owner;
};
