#pragma once
// BlockStore::LayoutRootHelper: a file's stored root pointer and the saving of garbage markers, through
// the file layout manager of the manager context. Stateless.
//
// Markers are saved smallest first, each in its own committed batch, immediately before the root
// pointer is written or the layout deleted; a failure stops the loop and leaves the unsaved markers (and
// the root) where they were, so a retry of the commit saves them again.

#include <cstdint>

#include "BlockStore/LogStore/Helpers/ManagerContext.h"
#include "Common/FileId/FileId.h"
#include "ObjectLayout/LayoutInfo.h"

namespace BlockStore
{

class LayoutRootHelper
{
public:
    static ObjectLayout::Pointer AwaitReadRoot(const FileId& fileId, Layout::ManagerContext* context,
                                               uint32_t snapshotId);
    static ObjectLayout::Info AwaitReadInfo(const FileId& fileId, Layout::ManagerContext* context, uint32_t snapshotId);
    // CommitGarbageMarkers, then the root pointer record.
    static void AwaitWrite(const FileId& fileId, const ObjectLayout::Pointer& root, Layout::ManagerContext* context);
    static void CommitGarbageMarkers(Layout::ManagerContext* context);
    // Marks the live root as garbage (with an uncommitted layout), saves the markers, deletes the layout.
    static void AwaitDelete(const FileId& fileId, Layout::ManagerContext* context);
};

} // namespace BlockStore
