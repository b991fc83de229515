#include "FileSystem/Client/FileSystemClientLibrary.h"

#include <mutex>

#include "Actors/ResumableActor.h"
#include "BlockStore/Prefetcher/FileSystemDirectoryQueries.h"
#include "FileSystem/Client/FileSystemInternal.h"

namespace
{
// Awaits the queries on the file system actor, at the priority of the message being served.
class FileSystemInternalQueries : public BlockStore::FileSystemDirectoryQueries
{
public:
    FileId AwaitGetEntryParentId(const std::shared_ptr<ActorRefBase>& fileSystem, const FileId& entry,
                                 uint32_t snapshotId) override
    {
        ResumableActor* actor = CurrentActor();
        return actor->Await(actor->GetCurrentPriority(), fileSystem, &FileSystemInternal::GetEntryParentId, entry,
                            static_cast<unsigned int>(snapshotId));
    }
    std::vector<FileId> AwaitReadDirForPrefetch(const std::shared_ptr<ActorRefBase>& fileSystem,
                                                const FileId& directory, uint32_t count, uint32_t snapshotId) override
    {
        ResumableActor* actor = CurrentActor();
        return actor->Await(actor->GetCurrentPriority(), fileSystem, &FileSystemInternal::ReadDirForPrefetch, directory,
                            static_cast<unsigned int>(count), static_cast<unsigned int>(snapshotId));
    }
};
} // namespace

void InitFileSystemClientLibrary()
{
    static std::once_flag once;
    std::call_once(
        once, [] { BlockStore::FileSystemDirectoryQueries::Register(std::make_shared<FileSystemInternalQueries>()); });
}
