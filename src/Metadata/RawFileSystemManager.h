#pragma once
// Raw access to the path records of a volmark, as the crypto chains read them (implemented by the
// namespace managers):
//
//   RawFileSystemManagerBase  TryGetEntryInfo(entry; parent, IV, encrypted name, encrypted key): the
//                             backward path record of formats V4 and older
//   RawFileSystemManager      the newest formats: TryGetEntryInfo also gives the type, the encrypted forward
//                             key, a directory's encrypted backward key and the parent's backward key
//                             encrypted with the entry's; IsInSubtree(ancestor, entry)
//
// TryGetEntryInfo answers false when the entry has no backward path record; null out pointers are skipped.
// The IV is the backward key's HMAC prefix widened to 12 bytes (NodeKvHelper::Hmac::PrefixToIv).
//
// Also the lookup hints and the creation template whose keys the crypto context takes.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "Common/Buffers/BasicMutableBuffer.h"
#include "Common/Buffers/MutableBuffer.h"
#include "Common/FileId/FileId.h"
#include "Common/FileSystem/FsEntry.h"
#include "Crypto/SecureString.h"
#include "Metadata/FileMetadata.h"
#include "ObjectLayout/Pointer.h"

class RawFileSystemManagerBase
{
public:
    virtual ~RawFileSystemManagerBase() = default;
    virtual bool TryGetEntryInfo(const FileId& entry, FileId* parent, std::string* iv, BasicMutableBuffer* encName,
                                 BasicMutableBuffer* encKey) const = 0;
};

class RawFileSystemManager : public RawFileSystemManagerBase
{
public:
    using RawFileSystemManagerBase::TryGetEntryInfo;
    virtual bool TryGetEntryInfo(const FileId& entry, FileId* parent, FsEntry::Type* type, std::string* iv,
                                 BasicMutableBuffer* encName, BasicMutableBuffer* encFwdKey,
                                 std::optional<MutableBuffer>* encBwdKey,
                                 BasicMutableBuffer* encParentBwdKey) const = 0;
    // True when `entry` lies strictly below `ancestor`.
    virtual bool IsInSubtree(const FileId& ancestor, const FileId& entry) const = 0;
};

// Hints for an entry lookup: the crypto chain uses only the id of a cached entry lying below the entry.
struct FsEntryHints
{
    std::optional<FileId> cachedChild;
};

// A self-contained description of an existing entry, from which the same entry (same id, same keys) is
// created again elsewhere: its keys (the forward key, and the backward key when known), then its type, id,
// path (the last component is the new entry's name), a link's target, its file metadata, its root layout
// pointer and its attributes. Copies are deep; the keys are wiped on destruction.
struct FileMetadataTemplate
{
    SecureString entryKey;
    std::optional<SecureString> secondKey;
    FsEntry::Type type = FsEntry::None;
    FileId fileId;
    boost::filesystem::path path;
    std::optional<std::string> linkTarget;
    FileMetadata metadata;
    std::optional<ObjectLayout::Pointer> layoutPointer;
    std::vector<std::pair<std::string, MutableBuffer>> attributes;
};
