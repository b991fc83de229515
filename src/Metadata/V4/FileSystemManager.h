#pragma once
// V4::FileSystemManager: the namespace manager of format V4. One key per entry: the name and the entry key
// are encrypted under the parent's forward key, a link target under the entry key, all with the IV of the
// name HMAC. One link per file (link id == file id), no hard links, no creation from templates.
//
// Like the newer managers a move reads and checks its source first and commits the deletion of a replaced
// entry (unless it is the moved entry itself) in the same batch as the move.

#include "Metadata/FileSystemManagerCommon.h"

namespace V4
{
class FileSystemManager : public FileSystemManagerCommon
{
public:
    explicit FileSystemManager(FileSystemManagerParams&& params);
    ~FileSystemManager() override;

    EntryKey Create(const CreateEntryParams& params) override;
    EntryKey CreateHardLink(const CreateHardLinkParams& params) override;
    void MoveEntry(const MoveEntryParams& params) override;
    std::vector<LinkId> GetLinkIds(const FileId& file) const override;
    uint64_t GetNumLinkIds(const FileId& file) const override;
    EntryKey CreateEntryCommon(const CreateEntryParams& params) override;
    SecureString GetEntryNameCryptoKey(const LinkId& link, const LinkId& parent,
                                       const FsEntryHints& hints) const override;
    SecureString GetLinkPathCryptoKey(const FileId& link, const FileId& parent) const override;
    void TryGetDecryptedEntryInfo(const ConstTuple& key, const ConstTuple& value, FsEntry::Type* type, LinkId* parent,
                                  std::string* name, LinkId* link) const override;

private:
    MutableBuffer CreateEncrEntryName(const LinkId& parent, const std::string& name, const std::string& iv) const;
    MutableBuffer ReencryptFwdKey(const LinkId& oldParent, const std::string& oldIv, const MemRange& encrypted,
                                  const LinkId& newParent, const std::string& newIv, SecureString* entryKey) const;
};
} // namespace V4
