#pragma once
// CreateFileLayoutManager: the file layout manager of a volmark's format, connected to its metadata store
// actor. Every key-store operation and every snapshot iterator the manager needs becomes a call to that
// actor at the given priority, awaited by whichever resumable actor runs the manager at the time:
//
//   format >= V11   FileLayoutManager          } key store face, snapshot iterator factory, layout codec
//   V4 .. V10       V10::FileLayoutManager     }
//   below V4        V3::FileLayoutManager        the same and a physical iterator factory
//
// The layout codec is borrowed: the caller keeps it alive as long as the manager. Every operation of the
// manager needs a resumable actor on the calling thread (InternalErrorException otherwise).

#include <memory>

#include "Actors/MessagePriority.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "Metadata/FileLayout/FileLayoutManagerBase.h"
#include "Metadata/FileLayout/LayoutKvHelperBase.h"

class ActorRefBase;

std::unique_ptr<FileLayoutManagerBase> CreateFileLayoutManager(const std::shared_ptr<ActorRefBase>& metaStore,
                                                               MessagePriority priority,
                                                               const ObjectLayout::LayoutKvHelperBase* layout,
                                                               VolmarkVersion version);
