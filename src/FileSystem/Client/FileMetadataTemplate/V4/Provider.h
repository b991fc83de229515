#pragma once
// The template provider of formats up to V4: every field but the backward key (see ProviderCommon.h).

#include "FileSystem/Client/FileMetadataTemplate/ProviderCommon.h"

namespace V4
{
class FileMetadataTemplateProvider : public FileMetadataTemplateProviderCommon
{
public:
    using FileMetadataTemplateProviderCommon::FileMetadataTemplateProviderCommon;
    FileMetadataTemplate MakeEntryTemplate(const FileId& id) const override;
};
} // namespace V4
