#pragma once
// V10::FileSystemManager: the namespace manager of formats V6 to V10. Every entry has one link whose id is
// its file id (one id from the generator, or the preset id of a template); hard links are refused with
// HardLinksNotSupportedException "Hard links are not supported on this volmark version.".

#include "Metadata/FileSystemManagerV6Plus.h"

namespace V10
{
class FileSystemManager : public FileSystemManagerV6Plus
{
public:
    explicit FileSystemManager(FileSystemManagerParams&& params);
    ~FileSystemManager() override;

    EntryKey Create(const CreateEntryParams& params) override;
    EntryKey CreateHardLink(const CreateHardLinkParams& params) override;
    std::pair<LinkId, FileId> GenerateIds(const CreateEntryParams& params) const override;
    Tuple MakeFwdValue(const MemRange& encName, const LinkId& link, const FileId& file, FsEntry::Type type,
                       const MemRange& encEntryKey, const std::optional<MemRange>& encBwdKey,
                       const MemRange& encParentBwdKey, const MemRange& encTarget, bool shared) const override;
};
} // namespace V10
