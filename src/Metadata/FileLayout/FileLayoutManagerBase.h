#pragma once
// FileLayoutManagerBase: the file layout records of a volmark in the metadata key store, as the log store
// uses them: the root pointer of each file's layout tree and the garbage records of objects a change left
// behind. Layout records are written and read only through it.
//
// Every write is one committed write batch of its own; key store failures pass through unchanged. Called
// from the log store actor; an implementation may suspend it while it awaits the metadata store.

#include <cstdint>

#include "Common/FileId/FileId.h"
#include "ObjectLayout/LayoutInfo.h"
#include "ObjectLayout/Pointer.h"

class FileLayoutManagerBase
{
public:
    // The snapshot id that names the live layout.
    static constexpr uint32_t LIVE_SNAPSHOT = 0xFFFFFFFFu;

    virtual ~FileLayoutManagerBase() = default;

    virtual ObjectLayout::Info ReadLayoutInfo(const FileId& fileId, uint32_t snapshotId) = 0;
    // The stored root pointer; a default (Uninitialized) pointer without a record.
    virtual ObjectLayout::Pointer ReadLayoutPointer(const FileId& fileId, uint32_t snapshotId) = 0;
    virtual void WriteLayoutPointer(const FileId& fileId, const ObjectLayout::Pointer& pointer) = 0;
    virtual void AddGarbageMarker(const FileId& fileId, const ObjectLayout::Pointer& pointer) = 0;
    // Deletes the file's root pointer record.
    virtual void DeleteLayout(const FileId& fileId) = 0;
};
