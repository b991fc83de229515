#pragma once
// FileSystem: the requests of hosts, the synchronous front and the REST handlers to the file system of one
// linked volmark. The file system actor serves it; callers reach it by messages (an actor awaits, another
// thread makes an external call), so the operations never run concurrently with each other. Every
// operation reports failure by throwing the engine's exception; ValidateDelete and ValidateRemoveAttribute
// return normally when the request they check would be allowed and throw the refusal otherwise. A variant
// that does not serve an operation throws NotImplementedException "This operation is not implemented.".
// Paths are volmark paths as the host gives them.
//
// The operations keep their order: it is the order of the interface's slots.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "Common/BasicTypes/Uuid.h"
#include "Common/BasicTypes/Version.h"
#include "Common/Buffers/BasicMutableBuffer.h"
#include "Common/Buffers/MutableBuffer.h"
#include "Common/Buffers/Range.h"
#include "Common/FileId/FileId.h"
#include "Common/FileId/LinkId.h"
#include "Common/FileSystem/FileHandle.h"
#include "Common/FileSystem/FsEntry.h"
#include "Common/Tuple/Tuple.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "FileSystem/Client/FileSystemPerformance.h"
#include "FileSystem/Client/Unix/UnixOwner.h"
#include "FileSystem/Locking/FileLockParams.h"
#include "FileSystem/PreHydration/PinningTypes.h"
#include "FileSystem/PreHydration/PreHydrationTypes.h"
#include "KeyRangeLocking/LockType.h"
#include "Metadata/FileAttributeManager.h"
#include "Metadata/FileSystemManagerBase.h"

// Another name of FileId, where a file node rather than a link is meant.
using INodeId = FileId;
using VecFileIds = std::vector<FileId>;

namespace DesiredAccess
{
using Type = uint8_t;
constexpr Type READ = 1;
constexpr Type WRITE = 2;
} // namespace DesiredAccess

// Identifies an open or known entry without a path: the link through which it is reached, its node and the
// snapshot it is read from (all ones for the live volmark).
struct FileContext
{
    LinkId linkId;
    FileId fileId;
    uint32_t snapshotId = 0xFFFFFFFF;

    FileContext() = default;
    FileContext(const LinkId& link, const FileId& file, uint32_t snapshot = 0xFFFFFFFF)
        : linkId(link), fileId(file), snapshotId(snapshot)
    {
    }
    explicit FileContext(const FileHandle& handle)
        : linkId(handle.linkId), fileId(handle.fileId), snapshotId(handle.snapshotId)
    {
    }
};

// The volmark's current sizes. The file system sets the first five fields; the four trailing ones are
// returned as 0.
struct FsSize
{
    int64_t entries = 0;
    int64_t dataSize = 0;
    int64_t usedStorage = 0;
    int64_t externalFilesSize = 0;
    int64_t externalFilesCount = 0;
    int64_t reserved1 = 0;
    int64_t reserved2 = 0;
    int64_t reserved3 = 0;
    int64_t reserved4 = 0;

    bool operator==(const FsSize& other) const = default;
};

// The volmark's limits; 0 means no limit. The trailing field is returned as 0.
struct FsLimits
{
    int64_t entries = 0;
    int64_t dataSize = 0;
    int64_t usedStorage = 0;
    int64_t externalFilesSize = 0;
    int64_t externalFilesCount = 0;
    int64_t reserved = 0;

    bool operator==(const FsLimits& other) const = default;
};

struct FsStats
{
    uint64_t totalFileCount = 0;
    uint64_t totalDirCount = 0;
    uint64_t totalSymlinkCount = 0;
    FsSize size;
};

// The parameters of the volmark the file system serves.
struct FileSystemParams
{
    VolmarkVersion version = VolmarkVersionUnknown;
    std::string name;
    Uuid id{};
    uint32_t blockSize = 0;
    // Block size x 2^31: a write or truncation whose end reaches it is refused.
    uint64_t fileSizeLimit = 0;
    NodeId nodeId{};
};

// The entry a delete or move acted on, for the caller's audit event.
struct DeleteOutcome
{
    FileId id;
};
struct MoveOutcome
{
    FileId id;
};

struct GetAttrOutcome
{
    FileId file;
    bool found = false;
};

class FileSystem
{
public:
    // Flags of GetEntry: ResolveLink follows a symbolic link at the end of the path; NoMetadata returns
    // the entry without filling its metadata and attributes.
    struct GetFlags
    {
        using Type = uint8_t;
        static constexpr Type None = 0;
        static constexpr Type ResolveLink = 1;
        static constexpr Type NoMetadata = 2;
    };

    struct LockingOptions
    {
        // Nil: no whole-file lock is taken on open; any other value is the lock type taken.
        KeyRangeLocking::LockType lockType = KeyRangeLocking::LockType::Nil;
        // The executable of the process that opens the file; with the file's extension it decides
        // whether the file is lockable.
        boost::filesystem::path processPath;
        // Lock whatever the lockability rules say.
        bool force = false;
    };

    enum SyncDirection : uint8_t
    {
        // The folder's local data is flushed first, then its metadata synchronised.
        Push = 0,
        // The metadata is synchronised, then the data cache invalidated.
        Pull = 1,
    };

    using path = boost::filesystem::path;

    virtual ~FileSystem() = default;

    virtual FsEntry GetEntry(const path& p, GetFlags::Type flags) = 0;
    virtual FsEntry GetEntryById(const FileContext& context) = 0;
    virtual FileHandle Create(const path& p, const LockingOptions& options) = 0;
    virtual FileHandle Open(const path& p, DesiredAccess::Type access, const LockingOptions& options,
                            bool createIfMissing) = 0;
    virtual size_t Read(const FileContext& context, BasicMutableBuffer* destination, uint64_t offset) = 0;
    virtual void Write(const FileContext& context, MemRange data, uint64_t offset) = 0;
    virtual void Close(const FileHandle& handle) = 0;
    virtual FileHandle CreateLink(const path& target, const path& newLink) = 0;
    virtual path ReadLink(const path& p) = 0;
    virtual FileHandle CreateHardLink(const path& existing, const path& newLink) = 0;
    virtual void SetEndOfFile(const path& p, uint64_t size) = 0;
    virtual void SetEndOfFileById(const FileContext& context, uint64_t size) = 0;
    virtual DeleteOutcome Delete(const path& p) = 0;
    virtual void ValidateDelete(const path& p, const FileId& id) = 0;
    virtual MoveOutcome Move(const path& source, const path& destination, bool replace) = 0;
    virtual FileHandle CreateDir(const path& p) = 0;
    virtual DeleteOutcome DeleteDir(const path& p) = 0;
    virtual std::vector<FsEntry> ReadDir(const path& p) = 0;
    virtual ReadDirResult ReadDirPartial(const path& p, Tuple continuation, uint64_t maxCount) = 0;
    virtual bool IsDirEmpty(const path& p) = 0;
    virtual bool FileExists(const path& p) = 0;
    virtual bool DirExists(const path& p) = 0;
    virtual ListAttrResult ListAttributes(const path& p) = 0;
    virtual ListAttrResult ListAttributesById(const FileContext& context) = 0;
    virtual GetAttrOutcome GetAttribute(const path& p, const GetAttrParams& params, MutableBuffer* destination) = 0;
    virtual SetAttrResult SetAttribute(const path& p, const SetAttrParams& params, MemRange value) = 0;
    virtual void ValidateRemoveAttribute(const path& p) = 0;
    virtual RemoveAttrOutcome RemoveAttribute(const path& p, const std::string& name) = 0;
    virtual FsSize GetSize() = 0;
    virtual FsLimits GetLimits() = 0;
    virtual FileSystemParams GetParams() = 0;
    virtual FsStats GetStatistics() = 0;
    virtual void FlushAll() = 0;
    virtual void Flush(const FileHandle& handle) = 0;
    virtual PinningOutcome Pin(const path& p) = 0;
    virtual PinningOutcome Unpin(const path& p) = 0;
    virtual bool IsPinned(const path& p) = 0;
    virtual std::vector<FileId> GetPinnedRootIds() = 0;
    // Starts pre-hydrating the entry at the path and returns without waiting for its data; a path that does
    // not resolve fails as the entry lookup does.
    virtual PreHydrationOutcome PreHydrate(const path& p) = 0;
    virtual void SyncAll() = 0;
    virtual void Sync(const VecFileIds& ids) = 0;
    virtual void SyncFolder(const FileId& folder, SyncDirection direction) = 0;
    virtual bool LockByteRange(const LockFileParams& params) = 0;
    virtual void UnlockByteRange(const UnlockFileParams& params) = 0;
    virtual void SetUpdateTime(const path& p, uint64_t time) = 0;
    virtual void SetUpdateTimeById(const FileContext& context, uint64_t time) = 0;
    virtual void SetUnixOwner(const path& p, const UnixPermissions::Owner& owner) = 0;
    virtual void SetUnixMode(const path& p, uint32_t mode) = 0;
    virtual void SetUnixModeById(const LinkId& link, const INodeId& node, uint32_t mode) = 0;
    virtual void SuspendSync() = 0;
    virtual void ResumeSync() = 0;
    // A copy of the file system's record, taken where the record is kept (so never read while it changes).
    virtual FileSystemPerformance GetPerformance() = 0;
};
