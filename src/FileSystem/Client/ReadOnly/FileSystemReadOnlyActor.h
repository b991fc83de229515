#pragma once
// FileSystemReadOnlyActor: the file system actor of a volmark whose access mode is ReadOnly or
// ForceReadOnly. Built from the same four arguments as FileSystemActor; its access mode helper reports
// read-only, and so do its mount options. Over the refusals of FileSystemReadOnlyStub it lets two
// read-only forms through to the file system actor:
//
//   Open        access exactly READ (1) without the create flag; any other access or create: refused
//   SyncFolder  direction Pull (1: metadata synchronised, cached data of the folder's files dropped,
//               nothing uploaded); any other direction: refused
//
// Refusals throw FileReadOnlyException "The file is read-only." before any work.

#include "FileSystem/Client/ReadOnly/FileSystemReadOnlyStub.h"

class FileSystemReadOnlyActor : public FileSystemReadOnlyStub
{
public:
    FileSystemReadOnlyActor(const FileSystemContext& context, const FileSystemParams& params,
                            const std::vector<ShareAccess>& shares, const Config::SettingList& settings);

    FileHandle Open(const path& p, DesiredAccess::Type access, const LockingOptions& options,
                    bool createIfMissing) override;
    void SyncFolder(const FileId& folder, SyncDirection direction) override;
};
