#pragma once
// The partial values stage, named "PartialValues", the top of the client stack: at commit, every put of
// an App key in a Local batch is written out over the value stored under its key (its old value, filled
// in by the adapter while the batch was prepared; none, or a tombstone, counts as the empty value, so a
// deleted record's fields stay gone), so the stages below see full values (PartialValue.h has the rules).
// The result carries no times or key state of the old value. Puts of other batches and partitions, and
// deletes, pass unchanged.

#include "MetaStore/Common/MetaStoreStage.h"
#include "MetaStore/Common/StageInterfaces.h"

class MetaStorePartialValues : public MetaStoreStage, public MetaStoreUpdater
{
public:
    explicit MetaStorePartialValues(const Logger* parent);

    void Create() override;
    void PrepareUpdates(const MetaStoreUpdatesList& updates) override;
    void CommitUpdates(const MetaStoreUpdatesList& updates) override;
    void Flush() override;

    static void MaterializePartialValue(MetaStoreUpdate& update);

private:
    MetaStoreUpdater* m_updaterBelow = nullptr;
};
