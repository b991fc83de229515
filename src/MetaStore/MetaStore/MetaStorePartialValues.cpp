#include "MetaStore/MetaStore/MetaStorePartialValues.h"

#include "Common/Profile/ProfileScope.h"
#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/MetaStore/PartialValue.h"
#include "MetaStore/MetaStore/VersionSpace.h"

MetaStorePartialValues::MetaStorePartialValues(const Logger* parent) : MetaStoreStage(parent, "PartialValues", false) {}

void MetaStorePartialValues::Create()
{
    MetaStoreStage::Create();
    m_updaterBelow = FindBelow<MetaStoreUpdater>();
}

void MetaStorePartialValues::PrepareUpdates(const MetaStoreUpdatesList& updates)
{
    VELOR_PROFILE_FUNCTION();
    m_updaterBelow->PrepareUpdates(updates);
}

void MetaStorePartialValues::MaterializePartialValue(MetaStoreUpdate& update)
{
    if (!update.IsPut() || update.key.GetKeySpace() != KeyPartition::App)
        return;
    const bool stored = update.oldValue && !VersionSpace::KeyHelper::IsDeletedState(*update.oldValue);
    const ConstTuple base = stored ? update.oldValue->Unboxed() : ConstTuple();
    const Tuple merged = PartialValue::Materialize(base, update.value.Unboxed());
    update.value = BoxedValue::FromUnboxed(merged, nullptr);
}

void MetaStorePartialValues::CommitUpdates(const MetaStoreUpdatesList& updates)
{
    VELOR_PROFILE_FUNCTION();
    for (MetaStoreUpdates* batch : updates)
        if (batch->GetOrigin() == MetaStoreUpdates::Local)
            for (MetaStoreUpdate& update : *batch)
                MaterializePartialValue(update);
    m_updaterBelow->CommitUpdates(updates);
}

void MetaStorePartialValues::Flush()
{
    m_updaterBelow->Flush();
}
