#include "FileSystem/Client/FileSystemComponentFactory.h"

#include "Common/Exception/CommonExceptions.h"

namespace
{
[[noreturn]] void NotPartOfThisBuild(const char* component)
{
    VELOR_THROW(NotImplementedException("This operation is not implemented."), component);
}
} // namespace

std::unique_ptr<FileLockingAdapterBase>
FileSystemComponentFactory::CreateLockingAdapter(const std::shared_ptr<ActorRefBase>&, VolmarkVersion)
{
    NotPartOfThisBuild("file locking adapter");
}

std::unique_ptr<FileLockingAuditBase> FileSystemComponentFactory::CreateLockAudit(FileLockingAdapterBase*,
                                                                                  const std::shared_ptr<ActorRefBase>&,
                                                                                  PathManagerBase*)
{
    NotPartOfThisBuild("file lock audit");
}

std::unique_ptr<PinningManagerBase> FileSystemComponentFactory::CreatePinningManager(const PinningParams&)
{
    NotPartOfThisBuild("pinning manager");
}

std::unique_ptr<PreHydrationManagerBase> FileSystemComponentFactory::CreatePreHydrationManager()
{
    NotPartOfThisBuild("pre-hydration manager");
}

std::unique_ptr<FileSystemNotificationsBase> FileSystemComponentFactory::CreateNotifications(FileSystemActor*, HostOS*)
{
    NotPartOfThisBuild("host notifications");
}

std::unique_ptr<UserActivityTrackerBase> FileSystemComponentFactory::CreateActivityTracker(const UserActivityContext&)
{
    NotPartOfThisBuild("user activity tracker");
}

std::unique_ptr<ExternalFilesCreatorBase>
FileSystemComponentFactory::CreateExternalFilesCreator(const ExternalFilesParams&)
{
    NotPartOfThisBuild("external files creator");
}

std::unique_ptr<ExternalFileSystemHelperBase>
FileSystemComponentFactory::CreateExternalFileSystemHelper(VolmarkVersion, FileLayoutManagerBase*, TupleKeyStore*,
                                                           FileSystemHelper*)
{
    NotPartOfThisBuild("external file system helper");
}

std::unique_ptr<DirectLinkGeneratorBase>
FileSystemComponentFactory::CreateDirectLinkGenerator(const SecureString&, const Auth::LoginEnvironmentData&,
                                                      PathManagerBase*)
{
    NotPartOfThisBuild("direct link generator");
}

std::unique_ptr<FsEntryFinderBase> FileSystemComponentFactory::CreateFsEntryFinder(const SecureString&, LookupById,
                                                                                   LookupByPath, PathManagerBase*)
{
    NotPartOfThisBuild("entry finder");
}
