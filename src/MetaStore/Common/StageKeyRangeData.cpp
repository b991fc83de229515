#include "MetaStore/Common/StageKeyRangeData.h"

#include "MetaStore/Common/StageStoreTime.h"

std::ostream& operator<<(std::ostream& os, const StageStoreTime& time)
{
    return os << "StoreTime(start=" << time.start.ToString() << ", current=" << time.current.ToString() << ")";
}

std::ostream& operator<<(std::ostream& os, FetchType type)
{
    return os << (type == FetchType::ClientRequest ? "ClientRequest" : "PrefetchRequest");
}

namespace StageKeyRangeDataUtils
{
MetaStoreUpdates MakeRemoteRangeDataUpdates(const StageKeyRangeData& data)
{
    MetaStoreUpdates updates(MetaStoreUpdates::RemoteData);
    if (data.GetData())
        FillDataUpdates(data.GetData(), &updates);
    updates.SetRange(data.GetDataRange());
    return updates;
}

void FillDataUpdates(StageBidirectionalIterator* iterator, MetaStoreUpdates* updates)
{
    for (; iterator->IsValid(); iterator->MoveNext())
        updates->AddPut(BoxedKeyValue::FromBoxed(iterator->GetKey(), iterator->GetValue()));
}
} // namespace StageKeyRangeDataUtils
