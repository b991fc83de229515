#pragma once
// FileStore::FileNodeManagerBase: the per-file metadata operations of the file store. The file store
// actor serves it to other actors (the data cache reports uploads through UpdateGlobalMetadata), and the
// file node managers implement it inside the actor.
//
//   GetFileMetadata     false when the file has no records; `out` (may be null) gets the effective record
//   Create              a new empty file's global record
//   Delete              the file's records
//   CreateFromMetadata  a file's global record from given metadata and base pointer
//   InvalidateCache     drops cached records of the files (the next read loads them again)
//   UpdateLocalMetadata / UpdateGlobalMetadata   apply one change to this node's local or to the global record
//   ClearLocalMetadata  forgets (or, where the format asks, deletes) this node's local records
//   IsCached            whether the file's records are in the record cache
//
// Failures are thrown: InvalidKeyException "Invalid key." for an update of a file without records.

#include <vector>

#include "Actors/ActorFaceOf.h"
#include "Common/FileId/FileId.h"
#include "Metadata/FileMetadata.h"
#include "Metadata/FileMetadataOperation.h"
#include "ObjectLayout/LayoutInfo.h"

namespace FileStore
{
using INodeId = FileId;
using VecINodeIds = std::vector<FileId>;

class FileNodeManagerBase
{
public:
    virtual ~FileNodeManagerBase() = default;
    virtual bool GetFileMetadata(const FileId& fileId, FileMetadata* out) = 0;
    virtual void Create(const FileId& fileId) = 0;
    virtual void Delete(const FileId& fileId) = 0;
    virtual void CreateFromMetadata(const FileId& fileId, const FileMetadata& metadata,
                                    const ObjectLayout::BasePointer& basePointer) = 0;
    virtual void InvalidateCache(const VecINodeIds& fileIds) = 0;
    virtual void UpdateLocalMetadata(const FileId& fileId, const FileMetadataOperation& operation) = 0;
    virtual void UpdateGlobalMetadata(const FileId& fileId, const FileMetadataOperation& operation) = 0;
    virtual void ClearLocalMetadata() = 0;
    virtual bool IsCached(const FileId& fileId) = 0;
};
} // namespace FileStore

template <class Face>
class ActorFaceOf<FileStore::FileNodeManagerBase, Face>
    : public ActorFaceForwarder<FileStore::FileNodeManagerBase, Face>
{
    using I = FileStore::FileNodeManagerBase;

public:
    bool GetFileMetadata(const FileId& fileId, FileMetadata* out) override
    {
        return this->Forward(&I::GetFileMetadata, fileId, out);
    }
    void Create(const FileId& fileId) override { return this->Forward(&I::Create, fileId); }
    void Delete(const FileId& fileId) override { return this->Forward(&I::Delete, fileId); }
    void CreateFromMetadata(const FileId& fileId, const FileMetadata& metadata,
                            const ObjectLayout::BasePointer& basePointer) override
    {
        return this->Forward(&I::CreateFromMetadata, fileId, metadata, basePointer);
    }
    void InvalidateCache(const FileStore::VecINodeIds& fileIds) override
    {
        return this->Forward(&I::InvalidateCache, fileIds);
    }
    void UpdateLocalMetadata(const FileId& fileId, const FileMetadataOperation& operation) override
    {
        return this->Forward(&I::UpdateLocalMetadata, fileId, operation);
    }
    void UpdateGlobalMetadata(const FileId& fileId, const FileMetadataOperation& operation) override
    {
        return this->Forward(&I::UpdateGlobalMetadata, fileId, operation);
    }
    void ClearLocalMetadata() override { return this->Forward(&I::ClearLocalMetadata); }
    bool IsCached(const FileId& fileId) override { return this->Forward(&I::IsCached, fileId); }
};
