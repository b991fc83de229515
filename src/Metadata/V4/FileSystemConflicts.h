#pragma once
// V4::FileSystemConflicts: the path-space resolver of format V4 volmarks. The rules are those of
// FileSystemConflictsBase; this class reads and writes the V4 forward record, in which one key does
// everything: the parent's access key encrypts the name and the entry key and is the HMAC key of the name,
// and the entry key encrypts a link's target, all with the IV of the name HMAC.
//
// A parse checks the decrypted name against the key's HMAC ("HMAC mismatch.") before it decrypts the
// entry key. A rename writes our record again under its name + "_conflicted" with the same id, type,
// keys, target and shared flag. Stateless; the crypto context and codec are borrowed.

#include "Metadata/FileSystemConflicts.h"

namespace V4
{
class FileSystemConflicts : public FileSystemConflictsBase
{
public:
    FileSystemConflicts(FsCryptoContextBase* crypto, const NodeKvHelper* nodeKv);

    void ParsePathKeyValue(const ConstTuple& key, const ConstTuple& value, FileId* parent, EntryKey* entry,
                           std::string* name, std::string* linkTarget) const override;
    KeyValue Rename(const ConstTuple& key, const ConstTuple& value) const override;
    KeyValue CreatePathKeyValue(const FileId& parent, const EntryKey& entry, const std::string& name,
                                const std::string& linkTarget) const;
    // The access key of a directory.
    SecureString GetCryptoKey(const FileId& dir) const;
};
} // namespace V4
