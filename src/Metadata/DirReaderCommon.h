#pragma once
// DirReaderCommon: a directory turned into decoded entries.
//
//   ReadDir            one page through the metadata store's "ReadDir" procedure: each listing record (forward
//                      value, metadata, Unix attributes, extended attributes) becomes an FsEntry with its name
//                      decrypted, its size and times, mode and owner (defaults by type when unset or
//                      unreadable) and its visible attributes decrypted
//   ReadDirForPinning  the whole directory from the local forward records (raw manager), with each entry's
//                      access key and the file system's metadata; no Unix or extended attributes
//
// An entry is skipped (and logged) when its metadata cannot be read (a directory's fails the whole page) or
// the user may not decrypt it; any other error ends the read. MaxKeys 0 is refused: a page of nothing
// would hand back its own start. DirReader (formats above V4) decrypts names with the entry's backward
// key, V4::DirReader (V4 and older) with the directory's key. No state, no lock; the metadata store face
// may suspend the calling actor.

#include <memory>
#include <stdexcept>

#include "MetaStore/MetaStoreBase.h"
#include "Metadata/FileSystemManagerBase.h"
#include "Metadata/FsCryptoContext.h"
#include "Metadata/KvHelpers/NodeKvHelper.h"

class FileAttributeKvHelperWrapperBase;
class FileMetadataKvHelperBase;
class RawFileSystemManagerCommon;

// What the directory reader asks of the file system actor, which implements it.
class FileSystemInternalBase
{
public:
    virtual ~FileSystemInternalBase() = default;
    // True after filling `out` when the file store has the file's metadata.
    virtual bool GetFileMetadata(const FileId& file, FileMetadata* out) const = 0;
    // The entry's size and times from the file store; false when it has no metadata for the entry.
    virtual bool FillMetadata(FsEntry* entry) const = 0;
    // The entry's mode, owner and other system attributes.
    virtual void FillOsAttributes(FsEntry* entry) const = 0;
};

class DirReaderCommon : public DirReaderBase
{
public:
    struct Params
    {
        uint32_t snapshotId = 0xFFFFFFFF;
        NodeId nodeId;
        const FsCryptoContextBase* cryptoContext = nullptr;
        const FileMetadataKvHelperBase* metadataHelper = nullptr;
        const FileAttributeKvHelperWrapperBase* attributeHelper = nullptr;
        const FileSystemInternalBase* fileSystem = nullptr;
        const RawFileSystemManagerCommon* rawManager = nullptr;
        const NodeKvHelper* nodeHelper = nullptr;
        MetaStoreBase* metaStore = nullptr;
    };

    struct ParsedFwdValue
    {
        LinkId linkId;
        FileId fileId;
        FsEntry::Type type = FsEntry::None;
        std::string name;
        SecureString cryptoKey;
    };

    class CorruptedMetaValue : public std::runtime_error
    {
    public:
        explicit CorruptedMetaValue(const std::string& text) : std::runtime_error(text) {}
    };

    explicit DirReaderCommon(const Params& params);

    ReadDirResult ReadDir(const LinkId& dir, Tuple cursor, MaxKeys maxKeys) override;
    PreloadDirEntriesResult ReadDirForPinning(const FileId& dir, uint32_t number) override;

    virtual ParsedFwdValue ParsePathValue(const ConstTuple& key, const ConstTuple& value,
                                          const SecureString& dirKey) const = 0;
    virtual bool DecryptEntryName(const LinkId& link, const std::string& encName, const std::string& iv,
                                  const SecureString& dirKey, std::string* name) const = 0;

    // The owner given to entries without one of their own: this process's uid and gid.
    static std::pair<uint32_t, uint32_t> DefaultOwner();
    // Unpacks a decoded Unix attributes tuple: (mode tuple (u32 mode)), (owner tuple (uid, gid)).
    static void UnpackOsAttributes(FsEntry* entry, const ConstTuple& attributes);

protected:
    FsEntry ParseDirEntry(const ConstTuple& key, const ConstTuple& value, const SecureString& dirKey) const;
    void FillEntryMetadata(FsEntry* entry, const ConstTuple& key, const ConstTuple& value) const;
    void FillEntryOsAttributes(FsEntry* entry, const ConstTuple& value) const;
    void FillEntryXAttribs(FsEntry* entry, const ConstTuple& value) const;

    Params m_params;
};

class DirReader : public DirReaderCommon
{
public:
    using DirReaderCommon::DirReaderCommon;
    ParsedFwdValue ParsePathValue(const ConstTuple& key, const ConstTuple& value,
                                  const SecureString& dirKey) const override;
    bool DecryptEntryName(const LinkId& link, const std::string& encName, const std::string& iv,
                          const SecureString& dirKey, std::string* name) const override;
};

namespace V4
{
// Formats V4 and older: name and entry key both under the directory's key.
class DirReader : public DirReaderCommon
{
public:
    using DirReaderCommon::DirReaderCommon;
    ParsedFwdValue ParsePathValue(const ConstTuple& key, const ConstTuple& value,
                                  const SecureString& dirKey) const override;
    bool DecryptEntryName(const LinkId& link, const std::string& encName, const std::string& iv,
                          const SecureString& dirKey, std::string* name) const override;
};
} // namespace V4

// The reader of a format: DirReader above V4, V4::DirReader otherwise.
std::unique_ptr<DirReaderBase> CreateDirReader(VolmarkVersion version, const DirReaderCommon::Params& params);
