#pragma once
// FileSystemComponentFactory: makes the collaborators of the file system actor that belong to the engine's
// later layers (file locking, lock audit, pinning and pre-hydration, the host fan-out, the user activity
// tracker, the external-file and direct-link helpers). The actor asks for each once, in its construction
// or its start, and owns what it gets.
//
// The library's own factory has none of these layers: each creation throws NotImplementedException "This
// operation is not implemented." with the component's name, so an actor built with it fails to construct.
// The engine that carries the layers passes its own factory in the FileSystemContext; tests pass doubles.

#include <functional>
#include <memory>
#include <string>

#include "Common/Logger/Logger.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "Crypto/SecureString.h"
#include "FileSystem/Auth/IdService.h"
#include "FileSystem/Client/DirectLinkGeneratorBase.h"
#include "FileSystem/Client/ExternalFileSystemHelperBase.h"
#include "FileSystem/Client/ExternalFilesCreatorBase.h"
#include "FileSystem/Client/FileSystemNotificationsBase.h"
#include "FileSystem/Client/FsEntryFinderBase.h"
#include "FileSystem/Client/UserActivityTrackerBase.h"
#include "FileSystem/Locking/FileLockingAdapterBase.h"
#include "FileSystem/Locking/FileLockingAuditBase.h"
#include "FileSystem/PreHydration/PinningManagerBase.h"
#include "FileSystem/PreHydration/PreHydrationManagerBase.h"

class ActorRefBase;
class FileLayoutManagerBase;
class FileSystemActor;
class FileSystemHelper;
class HostOS;
class NodeKvHelper;
class PathManagerBase;
class TupleKeyStore;

class FileSystemComponentFactory
{
public:
    struct PinningParams
    {
        VolmarkVersion version = VolmarkVersionUnknown;
        std::shared_ptr<ActorRefBase> configManager;
        PathManagerBase* paths = nullptr;
        std::shared_ptr<const NodeKvHelper> nodeKv;
        FileSystemActor* fileSystem = nullptr;
        std::shared_ptr<ActorRefBase> metaStore;
    };
    struct ExternalFilesParams
    {
        const Logger* logger = nullptr;
        TupleKeyStore* store = nullptr;
        std::shared_ptr<ActorRefBase> idService;
        std::shared_ptr<ActorRefBase> configManager;
        std::shared_ptr<ActorRefBase> httpObjectStore;
    };
    // Looks an entry up by id (link and file id both the given id, the live volmark) or by path.
    using LookupById = std::function<FsEntry(const FileId& id)>;
    using LookupByPath = std::function<FsEntry(const boost::filesystem::path& path)>;

    virtual ~FileSystemComponentFactory() = default;

    virtual std::unique_ptr<FileLockingAdapterBase>
    CreateLockingAdapter(const std::shared_ptr<ActorRefBase>& lockingService, VolmarkVersion version);
    virtual std::unique_ptr<FileLockingAuditBase> CreateLockAudit(FileLockingAdapterBase* adapter,
                                                                  const std::shared_ptr<ActorRefBase>& telemetry,
                                                                  PathManagerBase* paths);
    virtual std::unique_ptr<PinningManagerBase> CreatePinningManager(const PinningParams& params);
    virtual std::unique_ptr<PreHydrationManagerBase> CreatePreHydrationManager();
    virtual std::unique_ptr<FileSystemNotificationsBase> CreateNotifications(FileSystemActor* fileSystem, HostOS* host);
    virtual std::unique_ptr<UserActivityTrackerBase> CreateActivityTracker(const UserActivityContext& context);
    virtual std::unique_ptr<ExternalFilesCreatorBase> CreateExternalFilesCreator(const ExternalFilesParams& params);
    virtual std::unique_ptr<ExternalFileSystemHelperBase> CreateExternalFileSystemHelper(VolmarkVersion version,
                                                                                         FileLayoutManagerBase* layout,
                                                                                         TupleKeyStore* store,
                                                                                         FileSystemHelper* helper);
    virtual std::unique_ptr<DirectLinkGeneratorBase> CreateDirectLinkGenerator(const SecureString& configKey,
                                                                               const Auth::LoginEnvironmentData& login,
                                                                               PathManagerBase* paths);
    virtual std::unique_ptr<FsEntryFinderBase> CreateFsEntryFinder(const SecureString& configKey, LookupById byId,
                                                                   LookupByPath byPath, PathManagerBase* paths);
};
