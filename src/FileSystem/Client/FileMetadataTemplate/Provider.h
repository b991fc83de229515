#pragma once
// The template provider of formats above V4: the format-4 template plus the entry's backward key.

#include "FileSystem/Client/FileMetadataTemplate/V4/Provider.h"

class FileMetadataTemplateProvider : public V4::FileMetadataTemplateProvider
{
public:
    using V4::FileMetadataTemplateProvider::FileMetadataTemplateProvider;
    FileMetadataTemplate MakeEntryTemplate(const FileId& id) const override;
};
