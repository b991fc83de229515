#pragma once
// The construction inputs of the top-level file system actor "FileSystem" beside the context and the
// volmark's parameters, and the type of the replaceable callable that chooses and builds its variant.
//
//   FileStoreBuilder        snapshot id -> a new, not yet started file store actor serving that snapshot's
//                           data (the caller owns it); only the all-snapshots actor calls it
//   ShareAccessList         the shared folders the user sees, with the user's rights in each
//   FileSystemActorBuilder  (context, file store builder, params, shares) -> a new, not yet started actor
//                           the caller owns and hands to the actor system

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "FileSystem/Client/FileSystem.h"
#include "FileSystem/Client/FileSystemContext.h"
#include "Metadata/ShareAccess.h"

class Actor;

using FileStoreBuilder = std::function<std::unique_ptr<Actor>(uint32_t snapshotId)>;
using ShareAccessList = std::vector<ShareAccess>;
using FileSystemActorBuilder =
    std::function<Actor*(const FileSystemContext& context, const FileStoreBuilder& fileStoreBuilder,
                         const FileSystemParams& params, const ShareAccessList& shareAccessList)>;
