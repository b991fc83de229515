#pragma once
// FileSystem: the synchronous file system interface of one linked volmark. Every operation blocks the
// calling thread until the volmark's file system actor has answered and throws the engine's exception on
// failure. Paths are volmark paths.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Common/BasicTypes/Uuid.h"
#include "Common/Buffers/BasicMutableBuffer.h"
#include "Common/Buffers/Range.h"
#include "Common/FileSystem/FsEntry.h"
#include "FileSystem/Client/FileHandle.h"
#include "FileSystem/PreHydration/PreHydrationTypes.h"
#include "KeyRangeLocking/LockType.h"

namespace DesiredAccess
{
using Type = uint32_t;
constexpr Type READ = 1;
constexpr Type WRITE = 2;
} // namespace DesiredAccess

// Identifies an open file for by-handle operations.
struct FileContext
{
    LinkId linkId;
    FileId fileId;
    uint32_t snapshotId = 0xFFFFFFFF;

    FileContext() = default;
    explicit FileContext(const FileHandle& handle)
        : linkId(handle.linkId), fileId(handle.fileId), snapshotId(handle.snapshotId)
    {
    }
};

struct FsSize
{
    int64_t entries = 0;
    int64_t dataSize = 0;
    int64_t usedStorage = 0;
    int64_t externalFilesSize = 0;
    int64_t externalFilesCount = 0;
};

struct FsStats
{
    uint64_t totalFileCount = 0;
    uint64_t totalDirCount = 0;
    uint64_t totalSymlinkCount = 0;
    FsSize size;
};

struct FileSystemParams
{
    std::string name;
    Uuid id{};
};

struct LockFileParams
{
    FileHandle handle;
    uint64_t offset = 0;
    uint64_t length = 0;
    bool nonBlocking = false;
    KeyRangeLocking::LockType lockType = KeyRangeLocking::LockType::Nil;
};

struct UnlockFileParams
{
    struct ByteRange
    {
        uint64_t offset = 0;
        uint64_t length = 0;
    };
    FileHandle handle;
    std::optional<ByteRange> range; // none: every byte range held through the handle
};

struct DeleteOutcome
{
};
struct MoveOutcome
{
};

class FileSystem
{
public:
    enum GetFlags : uint32_t
    {
        None = 0,
        ResolveLink = 1,
    };

    struct LockingOptions
    {
        KeyRangeLocking::LockType lockType = KeyRangeLocking::LockType::Nil;
        std::string processPath;
        bool applyAlways = false;
    };

    virtual ~FileSystem() = default;

    virtual FsEntry GetEntry(const std::string& path, GetFlags flags) = 0;
    virtual FsEntry GetEntryById(const FileContext& context) = 0;
    virtual FileHandle Open(const std::string& path, DesiredAccess::Type access, const LockingOptions& options,
                            bool createWhenAbsent) = 0;
    virtual FileHandle Create(const std::string& path, const LockingOptions& options) = 0;
    virtual uint64_t Read(const FileContext& context, BasicMutableBuffer* buffer, uint64_t offset) = 0;
    virtual void Write(const FileContext& context, MemRange data, uint64_t offset) = 0;
    virtual void Flush(const FileHandle& handle) = 0;
    virtual void Close(const FileHandle& handle) = 0;
    virtual void SetEndOfFile(const std::string& path, uint64_t size) = 0;
    virtual void SetEndOfFileById(const FileContext& context, uint64_t size) = 0;
    virtual DeleteOutcome Delete(const std::string& path) = 0;
    virtual MoveOutcome Move(const std::string& from, const std::string& to, bool flag) = 0;
    virtual FileHandle CreateDir(const std::string& path) = 0;
    virtual DeleteOutcome DeleteDir(const std::string& path) = 0;
    virtual std::vector<FsEntry> ReadDir(const std::string& path) = 0;
    virtual bool FileExists(const std::string& path) = 0;
    virtual bool DirExists(const std::string& path) = 0;
    virtual FileHandle CreateLink(const std::string& target, const std::string& linkPath) = 0;
    virtual std::string ReadLink(const std::string& path) = 0;

    virtual FsSize GetSize() = 0;
    virtual FsStats GetStatistics() = 0;
    virtual FileSystemParams GetParams() = 0;
    virtual void SyncAll() = 0;
    virtual bool LockByteRange(const LockFileParams& params) = 0;
    virtual void UnlockByteRange(const UnlockFileParams& params) = 0;
    // Starts pre-hydrating the entry at the path and returns without waiting for its data; a path that does
    // not resolve fails as the entry lookup does.
    virtual PreHydrationOutcome PreHydrate(const std::string& path) = 0;
};
