#include "FileSystem/Client/Helpers/DefaultFileSystemActorBuilder.h"

#include "Common/Exception/CommonExceptions.h"
#include "FileSystem/Client/FileSystemActor.h"
#include "FileSystem/Client/ReadOnly/FileSystemReadOnlyActor.h"
#include "FileSystem/Client/SnapshotModeFileSystemActor.h"

Actor* DefaultFileSystemActorBuilder(const FileSystemContext& context, const FileStoreBuilder& fileStoreBuilder,
                                     const FileSystemParams& params, const ShareAccessList& shareAccessList)
{
    if (context.snapshotMode == SnapshotMode::SingleSnapshot || context.snapshotMode == SnapshotMode::AllSnapshots)
        return new SnapshotModeFileSystemActor(context, params, fileStoreBuilder, shareAccessList);

    switch (context.accessMode)
    {
    case FileSystemAccessMode::ReadWrite:
        return new FileSystemActor(context, params, shareAccessList, Config::SettingList{});
    case FileSystemAccessMode::ReadOnly:
    case FileSystemAccessMode::ForceReadOnly:
        return new FileSystemReadOnlyActor(context, params, shareAccessList, Config::SettingList{});
    default:
        break;
    }
    VELOR_THROW(AssertionFailedException("DefaultFileSystemActorBuilder shouldn't hit this code"),
                static_cast<uint32_t>(context.accessMode));
}
