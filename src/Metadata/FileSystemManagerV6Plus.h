#pragma once
// FileSystemManagerV6Plus: creation, decoding and moves of path records from format V6 on.
//
// A forward record (2, parent link, 40, HMAC(lower-cased name) under the parent's forward key) holds, all
// encrypted under the one IV of the name HMAC:
//
//   name              under the entry's backward key
//   entry key         under the parent's forward key
//   backward key      a directory only: under its entry key (any other entry: backward key == entry key)
//   parent bwd key    under the entry's backward key
//   link target       under the entry's backward key (empty when none)
//
// plus the ids, the type and the shared flag. So from a directory's forward key its children's entry keys
// are reachable, from an entry key its backward key, and from that its name, target and parent's key.
//
// A creation is one batch: a directory's range of children (PutRange), the forward record and what
// OnEntryCreated adds (from V11 the link reference). A move is one batch too: the source is read and checked
// first; then the entry it replaces (unless that is the moved link itself, as in a case-only rename) is
// deleted, the old key deleted when it differs from the new one and the new record put. Nothing checks that
// a target name is free: the caller (the file system actor, one namespace operation at a time) does.

#include "Metadata/FileSystemManagerCommon.h"

class FileSystemManagerV6Plus : public FileSystemManagerCommon
{
public:
    explicit FileSystemManagerV6Plus(FileSystemManagerParams&& params);

    EntryKey CreateFromTemplate(const FileMetadataTemplate& tmpl, const FileId& parent) override;
    void MoveEntry(const MoveEntryParams& params) override;
    std::vector<LinkId> GetLinkIds(const FileId& file) const override;
    uint64_t GetNumLinkIds(const FileId& file) const override;
    EntryKey CreateEntryCommon(const CreateEntryParams& params) override;
    SecureString GetEntryNameCryptoKey(const LinkId& link, const LinkId& parent,
                                       const FsEntryHints& hints) const override;
    SecureString GetLinkPathCryptoKey(const FileId& link, const FileId& parent) const override;
    void TryGetDecryptedEntryInfo(const ConstTuple& key, const ConstTuple& value, FsEntry::Type* type, LinkId* parent,
                                  std::string* name, LinkId* link) const override;

    // The new entry's link id and file id.
    virtual std::pair<LinkId, FileId> GenerateIds(const CreateEntryParams& params) const = 0;
    virtual Tuple MakeFwdValue(const MemRange& encName, const LinkId& link, const FileId& file, FsEntry::Type type,
                               const MemRange& encEntryKey, const std::optional<MemRange>& encBwdKey,
                               const MemRange& encParentBwdKey, const MemRange& encTarget, bool shared) const = 0;
    // Adds to the creation batch what goes with a new link (nothing here).
    virtual void OnEntryCreated(TupleWriteBatch* batch, const EntryKey& entry) const;

protected:
    EntryKey CreateInternal(const CreateEntryParams& params, const CryptoKeys& keys);
    void WriteFwdEntry(TupleWriteBatch* batch, const EntryKey& entry, const CreateEntryParams& params,
                       const CryptoKeys& keys) const;
    MutableBuffer EncryptToBuffer(const SecureString& plain, const AESCryptoKey& key) const;
    std::optional<MutableBuffer> CreateBwdCryptoKey(const SecureString& bwdKey, const SecureString& entryKey,
                                                    const std::string& iv, FsEntry::Type type) const;
    SecureString GetDecryptedBwdCryptoKey(const std::optional<MutableBuffer>& encBwdKey, const SecureString& entryKey,
                                          const std::string& iv, FsEntry::Type type) const;
    const NodeKvHelper::FwdBaseV6Plus& Fwd() const;
};
