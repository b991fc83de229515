#include "Metadata/V10/FileSystemManager.h"

#include "Common/Profile/ProfileScope.h"
#include "Metadata/FileIdGeneratorBase.h"
#include "Metadata/NamespaceProfiling.h"

namespace V10
{
FileSystemManager::FileSystemManager(FileSystemManagerParams&& params) : FileSystemManagerV6Plus(std::move(params)) {}

FileSystemManager::~FileSystemManager() = default;

EntryKey FileSystemManager::Create(const CreateEntryParams& params)
{
    ProfileScope scope = NamespaceProfileScope("V10::FileSystemManager::Create", params.type);
    return FileSystemManagerCommon::Create(params);
}

EntryKey FileSystemManager::CreateHardLink(const CreateHardLinkParams&)
{
    VELOR_THROW(HardLinksNotSupportedException("Hard links are not supported on this volmark version."));
}

std::pair<LinkId, FileId> FileSystemManager::GenerateIds(const CreateEntryParams& params) const
{
    if (params.presetId)
        return {LinkId(*params.presetId), *params.presetId};
    const FileId id = Generator().Generate(FileIdEntry(params.parent.ToFileId(), params.name));
    return {LinkId(id), id};
}

Tuple FileSystemManager::MakeFwdValue(const MemRange& encName, const LinkId& link, const FileId& file,
                                      FsEntry::Type type, const MemRange& encEntryKey,
                                      const std::optional<MemRange>& encBwdKey, const MemRange& encParentBwdKey,
                                      const MemRange& encTarget, bool shared) const
{
    return Fwd().MakeValue(encName, link, file, type, encEntryKey, encBwdKey, encParentBwdKey, encTarget, shared);
}
} // namespace V10
