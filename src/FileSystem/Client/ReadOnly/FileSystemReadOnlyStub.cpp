#include "FileSystem/Client/ReadOnly/FileSystemReadOnlyStub.h"

#include "Common/Exception/Exception.h"
#include "FileSystem/Client/FileSystemExceptions.h"

void FileSystemReadOnlyStub::RaiseReadOnlyError()
{
    VELOR_THROW(FileReadOnlyException("The file is read-only."));
}

FileHandle FileSystemReadOnlyStub::Create(const path&, const LockingOptions&)
{
    RaiseReadOnlyError();
}

void FileSystemReadOnlyStub::Write(const FileContext&, MemRange, uint64_t)
{
    RaiseReadOnlyError();
}

FileHandle FileSystemReadOnlyStub::CreateLink(const path&, const path&)
{
    RaiseReadOnlyError();
}

FileHandle FileSystemReadOnlyStub::CreateHardLink(const path&, const path&)
{
    RaiseReadOnlyError();
}

void FileSystemReadOnlyStub::SetEndOfFile(const path&, uint64_t)
{
    RaiseReadOnlyError();
}

void FileSystemReadOnlyStub::SetEndOfFileById(const FileContext&, uint64_t)
{
    RaiseReadOnlyError();
}

DeleteOutcome FileSystemReadOnlyStub::Delete(const path&)
{
    RaiseReadOnlyError();
}

void FileSystemReadOnlyStub::ValidateDelete(const path&, const FileId&)
{
    RaiseReadOnlyError();
}

MoveOutcome FileSystemReadOnlyStub::Move(const path&, const path&, bool)
{
    RaiseReadOnlyError();
}

FileHandle FileSystemReadOnlyStub::CreateDir(const path&)
{
    RaiseReadOnlyError();
}

DeleteOutcome FileSystemReadOnlyStub::DeleteDir(const path&)
{
    RaiseReadOnlyError();
}

SetAttrResult FileSystemReadOnlyStub::SetAttribute(const path&, const SetAttrParams&, MemRange)
{
    RaiseReadOnlyError();
}

void FileSystemReadOnlyStub::ValidateRemoveAttribute(const path&)
{
    RaiseReadOnlyError();
}

RemoveAttrOutcome FileSystemReadOnlyStub::RemoveAttribute(const path&, const std::string&)
{
    RaiseReadOnlyError();
}

void FileSystemReadOnlyStub::FlushAll()
{
    RaiseReadOnlyError();
}

void FileSystemReadOnlyStub::Flush(const FileHandle&)
{
    RaiseReadOnlyError();
}

PinningOutcome FileSystemReadOnlyStub::Pin(const path&)
{
    RaiseReadOnlyError();
}

PinningOutcome FileSystemReadOnlyStub::Unpin(const path&)
{
    RaiseReadOnlyError();
}

void FileSystemReadOnlyStub::SyncAll()
{
    RaiseReadOnlyError();
}

void FileSystemReadOnlyStub::Sync(const VecFileIds&)
{
    RaiseReadOnlyError();
}

void FileSystemReadOnlyStub::SetUpdateTime(const path&, uint64_t)
{
    RaiseReadOnlyError();
}

void FileSystemReadOnlyStub::SetUpdateTimeById(const FileContext&, uint64_t)
{
    RaiseReadOnlyError();
}

void FileSystemReadOnlyStub::SetUnixOwner(const path&, const UnixPermissions::Owner&)
{
    RaiseReadOnlyError();
}

void FileSystemReadOnlyStub::SetUnixMode(const path&, uint32_t)
{
    RaiseReadOnlyError();
}

void FileSystemReadOnlyStub::SetUnixModeById(const LinkId&, const INodeId&, uint32_t)
{
    RaiseReadOnlyError();
}
