#include "FileSystem/Client/ReadOnly/FileSystemReadOnlyActor.h"

FileSystemReadOnlyActor::FileSystemReadOnlyActor(const FileSystemContext& context, const FileSystemParams& params,
                                                 const std::vector<ShareAccess>& shares,
                                                 const Config::SettingList& settings)
    : FileSystemReadOnlyStub(context, params, shares, settings)
{
    LOG_INFO(m_logger, "Instantiating FileSystemReadOnlyActor");
}

FileHandle FileSystemReadOnlyActor::Open(const path& p, DesiredAccess::Type access, const LockingOptions& options,
                                         bool createIfMissing)
{
    if (access != DesiredAccess::READ || createIfMissing)
        RaiseReadOnlyError();
    return FileSystemActor::Open(p, DesiredAccess::READ, options, false);
}

void FileSystemReadOnlyActor::SyncFolder(const FileId& folder, SyncDirection direction)
{
    if (direction != SyncDirection::Pull)
        RaiseReadOnlyError();
    FileSystemActor::SyncFolder(folder, direction);
}
