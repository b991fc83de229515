#pragma once
// V3::FileNodeManager: the file node manager of volmarks below V4. A file there has its global record
// (131, file) and one local record per node (133, node, file), and no base pointer record.
//
//   LoadMetadata        two point reads in flight together (this node's local key, the global key); no
//                       global record means no file; other nodes' local records are never read
//   ClearLocalMetadata  deletes this node's local records one per query round trip (answers capped at
//                       10 MiB); refused at a snapshot while any exists ("Activating snapshot N with local
//                       metadata is not supported"), then empties the record cache
//   Delete              this node's local and the global record in one batch
//   CreateFromMetadata  VolmarkVersionException "CreateFromMetadata should only be used with volmark V10+."
//
// The reads and clears are sent to the key store actor from the file store actor's coroutine.

#include <memory>

#include "Metadata/FileNodeManager.h"

class ActorRefBase;
class ResumableActor;

namespace V3
{
class FileNodeManager : public ::FileNodeManager
{
public:
    FileNodeManager(std::shared_ptr<ActorRefBase> keyStore, ResumableActor* actor, const FileNodeManagerParams& params);

    void Delete(const FileId& fileId) override;
    void CreateFromMetadata(const FileId& fileId, const FileMetadata& metadata,
                            const ObjectLayout::BasePointer& basePointer) override;
    void ClearLocalMetadata() override;
    std::optional<AllMetadataRecords> LoadMetadata(const FileId& fileId) override;

private:
    std::shared_ptr<ActorRefBase> m_keyStoreRef;
    ResumableActor* m_actor;
};
} // namespace V3
