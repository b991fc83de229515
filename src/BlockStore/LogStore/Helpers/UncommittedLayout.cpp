#include "BlockStore/LogStore/Helpers/UncommittedLayout.h"

namespace BlockStore
{
namespace Layout
{

void UncommittedLayoutHelper::InitUncommittedLayout(const UncommittedLayout& source, UncommittedLayout& destination)
{
    destination.rootPointer = source.rootPointer;
    destination.baseDescriptors = source.baseDescriptors;
    for (const auto& [id, descriptor] : source.newDescriptors)
        destination.baseDescriptors.emplace(id, descriptor);
}

void UncommittedLayoutHelper::ReplaceUncommittedLayout(const UncommittedLayout& source, UncommittedLayout& destination,
                                                       const Logger* logger)
{
    destination.rootPointer = source.rootPointer;
    for (const auto& [id, descriptor] : source.newDescriptors)
        destination.newDescriptors.emplace(id, descriptor);
    for (const auto& [marker, fileId] : source.garbageMarkers)
    {
        if (logger)
            LOG_DEBUG(*logger, ">>> Transfering CG marker to the previous operation: ", ToString(marker.physId));
        destination.garbageMarkers.emplace(marker, fileId);
    }
}

} // namespace Layout
} // namespace BlockStore
