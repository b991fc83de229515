#include "FileSystem/Client/PrelockListGenerators.h"

#include "Actors/ResumableActor.h"
#include "FileSystem/Client/FileSystemInternal.h"

namespace
{
constexpr const char* FILE_SYSTEM_ACTOR = "FileSystem";

PrelockListGen::FilePrelockList Siblings(const FileId& file)
{
    ResumableActor* actor = CurrentActor();
    return actor->Await(actor->GetCurrentPriority(), actor->GetActorFor(FILE_SYSTEM_ACTOR),
                        &FileSystemInternal::ListLockableSiblings, file);
}

PrelockListGen::FilePrelockList FutureIds()
{
    ResumableActor* actor = CurrentActor();
    return actor->Await(actor->GetCurrentPriority(), actor->GetActorFor(FILE_SYSTEM_ACTOR),
                        &FileSystemInternal::GenerateFutureFileIds, PrelockListGen::FUTURE_IDS_GEN_COUNT);
}
} // namespace

namespace PrelockListGen
{
const Func NoOp = [](const std::shared_ptr<ActorRefBase>&, const FileId&) { return FilePrelockList(); };
const Func ListSiblings = [](const std::shared_ptr<ActorRefBase>&, const FileId& file) { return Siblings(file); };
const Func GenerateFutureIds = [](const std::shared_ptr<ActorRefBase>&, const FileId&) { return FutureIds(); };
const Func SiblingsAndFutureIds = [](const std::shared_ptr<ActorRefBase>&, const FileId& file)
{
    FilePrelockList list = Siblings(file);
    const FilePrelockList future = FutureIds();
    list.insert(list.end(), future.begin(), future.end());
    return list;
};
} // namespace PrelockListGen
