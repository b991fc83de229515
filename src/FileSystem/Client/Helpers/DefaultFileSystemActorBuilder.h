#pragma once
// DefaultFileSystemActorBuilder: the default FileSystemActorBuilder of a volmark's engine. Chooses the
// variant of the actor "FileSystem" and constructs it; it neither registers nor starts it, keeps no state.
//
//   snapshotMode SingleSnapshot or AllSnapshots     -> SnapshotModeFileSystemActor (any access mode)
//   otherwise (values above AllSnapshots too), by accessMode:
//     ReadWrite                                     -> FileSystemActor
//     ReadOnly, ForceReadOnly                       -> FileSystemReadOnlyActor
//     any other                                     -> AssertionFailedException
//                                                      "DefaultFileSystemActorBuilder shouldn't hit this code"
//
// The live variants get an empty settings list, so they fetch their settings from the configuration
// manager when they start. A constructor's exception passes through unchanged; nothing is left behind.

#include "FileSystem/Client/Helpers/FileSystemActorBuilder.h"

Actor* DefaultFileSystemActorBuilder(const FileSystemContext& context, const FileStoreBuilder& fileStoreBuilder,
                                     const FileSystemParams& params, const ShareAccessList& shareAccessList);
