#pragma once
// FileSystemControl: control of the file system actor by the engine, the mount layer and the share
// management of the logged-in user. Served like FileSystem; GetAccessData is also called blocking from
// threads outside the actor system. The operations keep their order: it is the order of the interface's
// slots.

#include <memory>
#include <optional>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/uuid/uuid.hpp>

#include "Common/FileId/FileId.h"
#include "Common/Utils/Event.h"
#include "FileSystem/Client/MountOptions.h"
#include "Metadata/ShareAccess.h"

class ActorRefBase;

using ActorRefWeak = std::weak_ptr<ActorRefBase>;

namespace RootPointChangedEvent
{
// Told the new root point.
using Handler = std::shared_ptr<EventHandlerBase<const std::string&>>;
} // namespace RootPointChangedEvent

class FileSystemControl
{
public:
    virtual ~FileSystemControl() = default;
    virtual ShareAccess::Access GetAccessData(const FileId& id) const = 0;
    virtual void ShareGranted(const FileId& folder, const boost::uuids::uuid& principal) = 0;
    virtual void ShareRevoked(const FileId& folder, const boost::uuids::uuid& principal, bool deleted) = 0;
    virtual void OnCacheEnabled(bool enabled) = 0;
    virtual MountOptions GetMountOptions() const = 0;
    virtual void BeforeMount(const std::string& mountPoint) = 0;
    virtual void AfterMount(const MountOptions& options) = 0;
    virtual void AfterUnmount(const std::optional<MountError>& error) = 0;
    virtual void OnObjectStoreConnectionChanged(bool connected) = 0;
    virtual bool IsObjectStoreAccessible() const = 0;
    virtual bool IsVirtualRoot() const = 0;
    virtual void PurgeSubtree(const boost::filesystem::path& path) = 0;
    virtual void PurgeSubtreeById(const FileId& parent, const FileId& root) = 0;
    virtual void RegisterRootPointObserver(RootPointChangedEvent::Handler handler) = 0;
    virtual void DeregisterRootPointObserver(RootPointChangedEvent::Handler handler) = 0;
    virtual void InitPinningManager(ActorRefWeak pinning) = 0;
    virtual void InitPreHydrationManager(ActorRefWeak preHydration) = 0;
};
