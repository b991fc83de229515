#pragma once
// EntryCreatorFromMetaTemplate: creates an entry from a metadata template (made by
// FileMetadataTemplateProviderBase::MakeEntryTemplate of another entry): the new entry's namespace record,
// attributes, layout and file node as the template carries them. Served by the file system actor.

#include "Common/FileSystem/FileHandle.h"
#include "Metadata/RawFileSystemManager.h"

class EntryCreatorFromMetaTemplate
{
public:
    virtual ~EntryCreatorFromMetaTemplate() = default;
    virtual FileHandle CreateEntryFromTemplate(const FileMetadataTemplate& entryTemplate) = 0;
};
