#include "FileSystem/Client/FileMetadataTemplate/V4/Provider.h"

#include "FileSystem/Client/FileSystemInternal.h"
#include "FileSystem/Client/PathManagerBase.h"
#include "Metadata/FileAttributeManager.h"
#include "Metadata/FileLayout/FileLayoutManagerBase.h"
#include "Metadata/FileSystemManagerBase.h"
#include "Metadata/FsCryptoContext.h"

namespace V4
{
FileMetadataTemplate FileMetadataTemplateProvider::MakeEntryTemplate(const FileId& id) const
{
    const FsEntry entry = m_params.paths->GetEntryById(id);
    FileMetadataTemplate tmpl;
    tmpl.type = entry.type;
    tmpl.fileId = entry.id;
    tmpl.path = m_params.paths->GetEntryFullPath(id);
    if (entry.type == FsEntry::Link)
    {
        boost::filesystem::path target;
        m_params.namespaceManager->GetLinkPath(entry.linkId.ToFileId(), &target);
        tmpl.linkTarget = target.string();
    }
    // No node record leaves the metadata at its zero values.
    m_params.internal->GetFileMetadata(entry.id, &tmpl.metadata);
    tmpl.entryKey = m_params.crypto->GetFwdCryptoKey(entry.linkId);
    for (FsEntryAttributeData& attribute : m_params.attributes->GetAttributes(entry.linkId, entry.id))
        tmpl.attributes.emplace_back(std::move(attribute.name), std::move(attribute.value));
    ObjectLayout::Pointer pointer = m_params.layout->ReadLayoutPointer(entry.id, m_params.snapshotId);
    if (pointer.type != ObjectLayout::PointerType::Uninitialized)
        tmpl.layoutPointer = std::move(pointer);
    return tmpl;
}
} // namespace V4
