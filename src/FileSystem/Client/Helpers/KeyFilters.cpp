#include "FileSystem/Client/Helpers/KeyFilters.h"

#include "Metadata/KvHelpers/NodeKvHelper.h"
#include "Metadata/KvHelpers/RangeKvHelper.h"

namespace FileSystemHelpers
{
EvictionFilter MakeEvictionFilter(std::shared_ptr<const NodeKvHelper> nodeKv)
{
    return [nodeKv](const TupleRange& range)
    { return nodeKv->Range().IsInMetaKeyRange(range) || NodeKvHelper::FwdBase::CheckKey(range.Begin()); };
}

ConflictFilter MakeConflictResolutionFilter(std::shared_ptr<const NodeKvHelper> nodeKv)
{
    return [nodeKv](const ConstTuple& key) { return NodeKvHelper::FwdBase::CheckKey(key); };
}
} // namespace FileSystemHelpers
