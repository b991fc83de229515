#pragma once
// Test bases of the file system interfaces: every operation throws NotImplementedException "This operation
// is not implemented.", as a variant that does not serve an operation does. A double derives from one and
// overrides only the operations its test drives. Only binaries that link the file system client include
// this.

#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"
#include "FileSystem/Client/ExternalFiles.h"
#include "FileSystem/Client/FileSystem.h"
#include "FileSystem/Client/FileSystemControl.h"
#include "FileSystem/Client/FileSystemExtended.h"

[[noreturn]] inline void NotImplemented()
{
    VELOR_THROW(NotImplementedException("This operation is not implemented."));
}

// Base is FileSystem, or a class that derives from it (a callable actor serving the interface, say).
template <class Base = FileSystem> class NotImplementedFileSystemOf : public Base
{
public:
    using path = FileSystem::path;
    using GetFlags = FileSystem::GetFlags;
    using LockingOptions = FileSystem::LockingOptions;
    using SyncDirection = FileSystem::SyncDirection;

    FsEntry GetEntry(const path&, GetFlags::Type) override { NotImplemented(); }
    FsEntry GetEntryById(const FileContext&) override { NotImplemented(); }
    FileHandle Create(const path&, const LockingOptions&) override { NotImplemented(); }
    FileHandle Open(const path&, DesiredAccess::Type, const LockingOptions&, bool) override { NotImplemented(); }
    size_t Read(const FileContext&, BasicMutableBuffer*, uint64_t) override { NotImplemented(); }
    void Write(const FileContext&, MemRange, uint64_t) override { NotImplemented(); }
    void Close(const FileHandle&) override { NotImplemented(); }
    FileHandle CreateLink(const path&, const path&) override { NotImplemented(); }
    path ReadLink(const path&) override { NotImplemented(); }
    FileHandle CreateHardLink(const path&, const path&) override { NotImplemented(); }
    void SetEndOfFile(const path&, uint64_t) override { NotImplemented(); }
    void SetEndOfFileById(const FileContext&, uint64_t) override { NotImplemented(); }
    DeleteOutcome Delete(const path&) override { NotImplemented(); }
    void ValidateDelete(const path&, const FileId&) override { NotImplemented(); }
    MoveOutcome Move(const path&, const path&, bool) override { NotImplemented(); }
    FileHandle CreateDir(const path&) override { NotImplemented(); }
    DeleteOutcome DeleteDir(const path&) override { NotImplemented(); }
    std::vector<FsEntry> ReadDir(const path&) override { NotImplemented(); }
    ReadDirResult ReadDirPartial(const path&, Tuple, uint64_t) override { NotImplemented(); }
    bool IsDirEmpty(const path&) override { NotImplemented(); }
    bool FileExists(const path&) override { NotImplemented(); }
    bool DirExists(const path&) override { NotImplemented(); }
    ListAttrResult ListAttributes(const path&) override { NotImplemented(); }
    ListAttrResult ListAttributesById(const FileContext&) override { NotImplemented(); }
    GetAttrOutcome GetAttribute(const path&, const GetAttrParams&, MutableBuffer*) override { NotImplemented(); }
    SetAttrResult SetAttribute(const path&, const SetAttrParams&, MemRange) override { NotImplemented(); }
    void ValidateRemoveAttribute(const path&) override { NotImplemented(); }
    RemoveAttrOutcome RemoveAttribute(const path&, const std::string&) override { NotImplemented(); }
    FsSize GetSize() override { NotImplemented(); }
    FsLimits GetLimits() override { NotImplemented(); }
    FileSystemParams GetParams() override { NotImplemented(); }
    FsStats GetStatistics() override { NotImplemented(); }
    void FlushAll() override { NotImplemented(); }
    void Flush(const FileHandle&) override { NotImplemented(); }
    PinningOutcome Pin(const path&) override { NotImplemented(); }
    PinningOutcome Unpin(const path&) override { NotImplemented(); }
    bool IsPinned(const path&) override { NotImplemented(); }
    std::vector<FileId> GetPinnedRootIds() override { NotImplemented(); }
    PreHydrationOutcome PreHydrate(const path&) override { NotImplemented(); }
    void SyncAll() override { NotImplemented(); }
    void Sync(const VecFileIds&) override { NotImplemented(); }
    void SyncFolder(const FileId&, SyncDirection) override { NotImplemented(); }
    bool LockByteRange(const LockFileParams&) override { NotImplemented(); }
    void UnlockByteRange(const UnlockFileParams&) override { NotImplemented(); }
    void SetUpdateTime(const path&, uint64_t) override { NotImplemented(); }
    void SetUpdateTimeById(const FileContext&, uint64_t) override { NotImplemented(); }
    void SetUnixOwner(const path&, const UnixPermissions::Owner&) override { NotImplemented(); }
    void SetUnixMode(const path&, uint32_t) override { NotImplemented(); }
    void SetUnixModeById(const LinkId&, const INodeId&, uint32_t) override { NotImplemented(); }
    void SuspendSync() override { NotImplemented(); }
    void ResumeSync() override { NotImplemented(); }
    FileSystemPerformance GetPerformance() override { NotImplemented(); }
};
using NotImplementedFileSystem = NotImplementedFileSystemOf<>;

// The same for FileSystemControl.
template <class Base = FileSystemControl> class NotImplementedFileSystemControlOf : public Base
{
public:
    ShareAccess::Access GetAccessData(const FileId&) const override { NotImplemented(); }
    void ShareGranted(const FileId&, const boost::uuids::uuid&) override { NotImplemented(); }
    void ShareRevoked(const FileId&, const boost::uuids::uuid&, bool) override { NotImplemented(); }
    void OnCacheEnabled(bool) override { NotImplemented(); }
    MountOptions GetMountOptions() const override { NotImplemented(); }
    void BeforeMount(const std::string&) override { NotImplemented(); }
    void AfterMount(const MountOptions&) override { NotImplemented(); }
    void AfterUnmount(const std::optional<MountError>&) override { NotImplemented(); }
    void OnObjectStoreConnectionChanged(bool) override { NotImplemented(); }
    bool IsObjectStoreAccessible() const override { NotImplemented(); }
    bool IsVirtualRoot() const override { NotImplemented(); }
    void PurgeSubtree(const boost::filesystem::path&) override { NotImplemented(); }
    void PurgeSubtreeById(const FileId&, const FileId&) override { NotImplemented(); }
    void RegisterRootPointObserver(RootPointChangedEvent::Handler) override { NotImplemented(); }
    void DeregisterRootPointObserver(RootPointChangedEvent::Handler) override { NotImplemented(); }
    void InitPinningManager(ActorRefWeak) override { NotImplemented(); }
    void InitPreHydrationManager(ActorRefWeak) override { NotImplemented(); }
};

class NotImplementedFileSystemExtended : public FileSystemExtended
{
public:
    path GetEntryPath(const FileId&, uint32_t) override { NotImplemented(); }
    bool IsInSubtree(const FileId&, const FileId&) override { NotImplemented(); }
    FsEntry GetEntryByIdOptionallyDecrypted(const FileContext&) override { NotImplemented(); }
    FsEntry GetEntryWithParentIdHint(const GetEntryHintParams&) override { NotImplemented(); }
    std::vector<FsEntryState> GetEntriesState(const std::vector<path>&) override { NotImplemented(); }
    std::vector<PinnedEntryInfo> GetPinnedRootsInfo() override { NotImplemented(); }
    std::vector<PreHydrationEntryInfo> GetPreHydrationRoots() override { NotImplemented(); }
    FsEntryState::RemoteData GetRemoteUploadState(const path&) override { NotImplemented(); }
    std::string GetDirectLink(const path&, int32_t) override { NotImplemented(); }
    bool IsExternalFile(const path&, uint32_t) override { NotImplemented(); }
    std::vector<LinkId> GetEntryLinkIds(const INodeId&) const override { NotImplemented(); }
};

class NotImplementedExternalFiles : public ExternalFiles
{
public:
    FileHandle CreateSingleObjectFile(const boost::filesystem::path&, const std::string&, const std::string&,
                                      const std::optional<SingleObjectFileMetadata>&) override
    {
        NotImplemented();
    }
    ExternalFileInfo GetExternalFileInfoById(const FileId&) override { NotImplemented(); }
    ExternalFileInfo GetExternalFileInfo(const boost::filesystem::path&) override { NotImplemented(); }
    FileHandle CreateHttpFile(const boost::filesystem::path&, const std::string&, std::optional<uint64_t>) override
    {
        NotImplemented();
    }
    void UpdateHttpFileUrl(const boost::filesystem::path&, const std::string&, std::optional<uint64_t>) override
    {
        NotImplemented();
    }
};
