#pragma once
// The file system actor's face to the namespace, as a map of file metadata: an entry has metadata when
// the map holds its file id; the system attributes it fills are a fixed mode per type.

#include <map>

#include "Metadata/DirReaderCommon.h"

namespace NamespaceTest
{
class FakeFileSystemInternal : public FileSystemInternalBase
{
public:
    static constexpr uint32_t FileMode = 0100640;
    static constexpr uint32_t DirMode = 040750;

    bool GetFileMetadata(const FileId& file, FileMetadata* out) const override
    {
        auto found = metadata.find(file);
        if (found == metadata.end())
            return false;
        *out = found->second;
        return true;
    }
    bool FillMetadata(FsEntry* entry) const override
    {
        FileMetadata md;
        if (!GetFileMetadata(entry->id, &md))
            return false;
        entry->size = md.size;
        entry->creationTime = md.creationTime;
        entry->updateTime = md.updateTime;
        return true;
    }
    void FillOsAttributes(FsEntry* entry) const override
    {
        entry->unixMode = entry->type == FsEntry::Dir ? DirMode : FileMode;
    }

    std::map<FileId, FileMetadata> metadata;
};
} // namespace NamespaceTest
