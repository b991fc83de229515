#include "FileSystem/Client/FileMetadataTemplate/Provider.h"

#include "FileSystem/Client/PathManagerBase.h"
#include "Metadata/FsCryptoContext.h"

FileMetadataTemplate FileMetadataTemplateProvider::MakeEntryTemplate(const FileId& id) const
{
    FileMetadataTemplate tmpl = V4::FileMetadataTemplateProvider::MakeEntryTemplate(id);
    tmpl.secondKey = m_params.crypto->GetBwdCryptoKey(LinkId(id), FsEntryHints{});
    return tmpl;
}
