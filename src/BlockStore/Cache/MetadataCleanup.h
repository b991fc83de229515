#pragma once
// BlockStore::MetadataCleanup: what the data cache actor sends itself after a global metadata update
// failed for a missing file: when the file store no longer knows the file, its blocks are deleted in
// the chain.

#include "Common/FileId/FileId.h"

struct FileMetadataOperation;

namespace BlockStore
{

class MetadataCleanup
{
public:
    virtual ~MetadataCleanup() = default;
    virtual void HandleMissingFileOnMetadataOperation(const FileId& file,
                                                      const FileMetadataOperation& operation) const = 0;
};

} // namespace BlockStore
