#pragma once
// FileSystemManager: the namespace manager of format V11 and later, where a file may have several links
// (hard links). The file id and each link id differ; every link has its reference record
//
//   (2, file, 25, link) -> ()
//
// written in the same batch as the link's forward record (a creation, a hard link) and deleted in the
// same batch as it (a deletion), so no crash leaves a link uncounted. The root is its own only link.
// The caller refuses hard links to anything but files before it asks.

#include "Metadata/FileSystemManagerV6Plus.h"

class FileSystemManager : public FileSystemManagerV6Plus
{
public:
    explicit FileSystemManager(FileSystemManagerParams&& params);
    ~FileSystemManager() override;

    EntryKey Create(const CreateEntryParams& params) override;
    EntryKey CreateHardLink(const CreateHardLinkParams& params) override;
    std::vector<LinkId> GetLinkIds(const FileId& file) const override;
    uint64_t GetNumLinkIds(const FileId& file) const override;
    // The backward record gives the parent and the first bytes of the forward key's HMAC; the forward
    // records of the parent that start so are few, and the one holding the link gives the file.
    bool TryGetLinkedFileId(const LinkId& link, FileId* file) const override;
    void OnEntryUnlinked(TupleWriteBatch* batch, const LinkId& link, const FileId& file) const override;
    std::pair<LinkId, FileId> GenerateIds(const CreateEntryParams& params) const override;
    Tuple MakeFwdValue(const MemRange& encName, const LinkId& link, const FileId& file, FsEntry::Type type,
                       const MemRange& encEntryKey, const std::optional<MemRange>& encBwdKey,
                       const MemRange& encParentBwdKey, const MemRange& encTarget, bool shared) const override;
    void OnEntryCreated(TupleWriteBatch* batch, const EntryKey& entry) const override;

    static KeyValue CreateMetaRefKeyValue(const EntryKey& entry);
};
