#include "FileSystem/Client/FileMetadataTemplate/ProviderCommon.h"

#include "Common/Exception/CommonExceptions.h"
#include "FileSystem/Client/FileMetadataTemplate/Provider.h"

void FileMetadataTemplateProviderCommon::Params::Validate() const
{
    if (!owner || !internal || !crypto || !attributes || !layout || !namespaceManager || !paths || !metaStore)
        VELOR_THROW(InvalidArgumentException("Invalid argument"));
}

FileMetadataTemplateProviderCommon::FileMetadataTemplateProviderCommon(Params params) : m_params(std::move(params))
{
    m_params.Validate();
}

std::unique_ptr<FileMetadataTemplateProviderCommon>
FileMetadataTemplateProviderBuilder::Build(FileMetadataTemplateProviderCommon::Params params, VolmarkVersion version)
{
    if (version > VolmarkV4)
        return std::make_unique<FileMetadataTemplateProvider>(std::move(params));
    return std::make_unique<V4::FileMetadataTemplateProvider>(std::move(params));
}
