#pragma once
// FileSystemReadOnlyStub: the file system actor with its changing operations refused. Each refused
// operation throws FileReadOnlyException "The file is read-only." before it looks at its arguments, so a
// missing path or a bad handle never shows on them, and nothing changes:
//
//   Create  Write  CreateLink  CreateHardLink  SetEndOfFile  SetEndOfFileById  Delete  ValidateDelete
//   Move  CreateDir  DeleteDir  SetAttribute  ValidateRemoveAttribute  RemoveAttribute  FlushAll  Flush
//   Pin  Unpin  SyncAll  Sync
//   SetUpdateTime  SetUpdateTimeById  SetUnixOwner  SetUnixMode  SetUnixModeById
//
// The last five change an entry's times, owner or mode, which the synchronisation would carry to the hub
// like any other change; a read-only volmark refuses them as well. Every other operation, of every
// interface, is the file system actor's own. No state of its own; FileSystemReadOnlyActor completes it.

#include "FileSystem/Client/FileSystemActor.h"

class FileSystemReadOnlyStub : public FileSystemActor
{
public:
    using FileSystemActor::FileSystemActor;

    [[noreturn]] static void RaiseReadOnlyError();

    FileHandle Create(const path& p, const LockingOptions& options) override;
    void Write(const FileContext& context, MemRange data, uint64_t offset) override;
    FileHandle CreateLink(const path& target, const path& newLink) override;
    FileHandle CreateHardLink(const path& existing, const path& newLink) override;
    void SetEndOfFile(const path& p, uint64_t size) override;
    void SetEndOfFileById(const FileContext& context, uint64_t size) override;
    DeleteOutcome Delete(const path& p) override;
    void ValidateDelete(const path& p, const FileId& id) override;
    MoveOutcome Move(const path& source, const path& destination, bool replace) override;
    FileHandle CreateDir(const path& p) override;
    DeleteOutcome DeleteDir(const path& p) override;
    SetAttrResult SetAttribute(const path& p, const SetAttrParams& params, MemRange value) override;
    void ValidateRemoveAttribute(const path& p) override;
    RemoveAttrOutcome RemoveAttribute(const path& p, const std::string& name) override;
    void FlushAll() override;
    void Flush(const FileHandle& handle) override;
    PinningOutcome Pin(const path& p) override;
    PinningOutcome Unpin(const path& p) override;
    void SyncAll() override;
    void Sync(const VecFileIds& ids) override;
    void SetUpdateTime(const path& p, uint64_t time) override;
    void SetUpdateTimeById(const FileContext& context, uint64_t time) override;
    void SetUnixOwner(const path& p, const UnixPermissions::Owner& owner) override;
    void SetUnixMode(const path& p, uint32_t mode) override;
    void SetUnixModeById(const LinkId& link, const INodeId& node, uint32_t mode) override;
};
