#include "BlockStore/LogStore/Helpers/LayoutRootHelper.h"

#include "BlockStore/LogStore/Helpers/UncommittedLayout.h"
#include "Metadata/FileLayout/FileLayoutManagerBase.h"

namespace BlockStore
{

ObjectLayout::Pointer LayoutRootHelper::AwaitReadRoot(const FileId& fileId, Layout::ManagerContext* context,
                                                      uint32_t snapshotId)
{
    return context->layoutManager->ReadLayoutPointer(fileId, snapshotId);
}

ObjectLayout::Info LayoutRootHelper::AwaitReadInfo(const FileId& fileId, Layout::ManagerContext* context,
                                                   uint32_t snapshotId)
{
    return context->layoutManager->ReadLayoutInfo(fileId, snapshotId);
}

void LayoutRootHelper::AwaitWrite(const FileId& fileId, const ObjectLayout::Pointer& root,
                                  Layout::ManagerContext* context)
{
    CommitGarbageMarkers(context);
    context->layoutManager->WriteLayoutPointer(fileId, root);
}

void LayoutRootHelper::CommitGarbageMarkers(Layout::ManagerContext* context)
{
    Layout::UncommittedLayout* layout = context->uncommittedLayout;
    if (!layout)
        return;
    auto& markers = layout->garbageMarkers;
    LOG_DEBUG(*context->logger, ">>> Saving ", markers.size(), " GC markers:");
    while (!markers.empty())
    {
        auto first = markers.begin();
        LOG_DEBUG(*context->logger, ">>> GC marker saved: ", first->first.ToString());
        context->layoutManager->AddGarbageMarker(first->second, first->first);
        markers.erase(first);
    }
}

void LayoutRootHelper::AwaitDelete(const FileId& fileId, Layout::ManagerContext* context)
{
    if (Layout::UncommittedLayout* layout = context->uncommittedLayout)
    {
        ObjectLayout::Pointer root =
            context->layoutManager->ReadLayoutPointer(fileId, FileLayoutManagerBase::LIVE_SNAPSHOT);
        if (!root.physId.is_nil())
        {
            LOG_DEBUG(*context->logger, ">>> Add GC marker for deletion: ", root.ToString());
            layout->garbageMarkers.emplace(root, fileId);
        }
    }
    CommitGarbageMarkers(context);
    context->layoutManager->DeleteLayout(fileId);
}

} // namespace BlockStore
