#pragma once
// The index stage, named "Index": keeps secondary index entries in the same write as the records they
// describe. For every batch it commits, each registered builder maps the update's new value and its old
// value (filled in by the adapter while the batch was prepared) to index entries:
//
//   no old entry                     P(new)
//   a delete, or no new entry        D(old)
//   different index keys             D(old), then P(new)
//   the same index key               a put of the new entry with the old entry's value as old value
//
//   P: a put already in the index set for that key -> IndexKeyCollision; a delete there -> becomes the
//      put, keeping the old value it carried; else a put without old value
//   D: a delete or a put with an old value already there -> IndexKeyCollision; a put without one -> gets
//      the entry's value as its old value; else a delete with the entry's value as old value
//
// so within one batch an index key can be released by one record and taken by another in either order.
// The index set then merges into the batch (the batch's own updates win). With the setting
// "keyStore.ExtraChecks" (default false) a new index put over a stored key with a different value raises
// IndexKeyCollision. DropKeys deletes every key a query yields through this stage's own prepare and
// commit, so the adapter fills old values and the index entries of the dropped records go with them.
// Remote data, which replaces the stored content of its range, never deletes index entries there: the
// hub holds none, and the entries follow the records of the set instead.

#include <vector>

#include "MetaStore/Common/MetaStoreStage.h"
#include "MetaStore/Common/StageInterfaces.h"

class IndexKeyCollision : public InternalErrorException
{
public:
    IndexKeyCollision() : InternalErrorException("Index key not unique!") {}
};

class MetaStoreIndex : public MetaStoreStage,
                       public MetaStoreUpdater,
                       public StageIndexControl,
                       public StageUpgradeProcedure
{
public:
    explicit MetaStoreIndex(const Logger* parent);

    void Create() override;

    void PrepareUpdates(const MetaStoreUpdatesList& updates) override;
    void CommitUpdates(const MetaStoreUpdatesList& updates) override;
    void Flush() override;

    void RegisterIndex(const StageIndexBuilder& builder) override { m_builders.push_back(builder); }
    bool IsIndexRange(const BoxedRange& range) override;
    void DropKeys(const StageQuery& query) override;

private:
    bool IsIndexKey(const ConstBoxedKey& key) const;
    void KeepIndexEntries(MetaStoreUpdates* batch);
    void SetUpIndices(MetaStoreUpdates* batch);
    void UpdateIndexKey(MetaStoreUpdates* index, BoxedKeyValue&& entry);
    void DeleteIndexKey(MetaStoreUpdates* index, BoxedKeyValue&& entry);
    void CheckForDuplicates(const MetaStoreUpdates& index);

    bool m_extraChecks = false;
    StageAccessor* m_accessorBelow = nullptr;
    MetaStoreUpdater* m_updaterBelow = nullptr;
    std::vector<StageIndexBuilder> m_builders;
};
